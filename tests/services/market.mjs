// The market-data stand-in ("/api/v3": coin markets, contract lookup, simple
// price) and the icon host ("/icons/<name>"). Tests load the coins, contract
// answers and icon bytes through the control API.
export class MarketService {
  constructor(server) {
    this.server = server;
    this.reset();
  }

  reset() {
    this.coins = new Map();
    this.contracts = new Map();
    this.price = null;
    this.icons = new Map();
  }

  // {coins: [market objects with "id"], merge?}: replaces (or adds to) the coins.
  setMarkets({ coins = [], merge = false } = {}) {
    if (!merge) this.coins = new Map();
    for (const c of coins) this.coins.set(c.id, c);
  }

  // {mint, body, status?}: the contract lookup's answer for that mint.
  setContract({ mint, body, status = 200 }) {
    this.contracts.set(mint, { status, body });
  }

  // {usd}: the simple price of SOL; null answers an empty object.
  setPrice({ usd = null } = {}) {
    this.price = usd;
  }

  // {name, base64, contentType?, status?}
  setIcon({ name, base64, contentType = 'image/png', status = 200 }) {
    this.icons.set(name, { status, body: Buffer.from(base64, 'base64'), contentType });
  }

  handle(method, path, params) {
    if (method !== 'GET') return { status: 405, body: { error: 'GET only' } };
    if (path === '/api/v3/coins/markets') {
      const ids = (params.get('ids') ?? '').split(',').filter(Boolean);
      const perPage = Number(params.get('per_page') ?? 100);
      const list = ids.map((id) => this.coins.get(id)).filter(Boolean).slice(0, perPage);
      return { status: 200, body: list };
    }
    const contract = path.match(/^\/api\/v3\/coins\/solana\/contract\/([^/]+)$/);
    if (contract) {
      const answer = this.contracts.get(decodeURIComponent(contract[1]));
      return answer ?? { status: 404, body: { error: 'coin not found' } };
    }
    if (path === '/api/v3/simple/price') {
      const ids = (params.get('ids') ?? '').split(',');
      if (!ids.includes('solana') || this.price === null) return { status: 200, body: {} };
      return { status: 200, body: { solana: { usd: this.price } } };
    }
    return { status: 404, body: { error: 'not found' } };
  }

  icon(name) {
    const icon = this.icons.get(decodeURIComponent(name));
    return icon ?? { status: 404, body: { error: 'no such icon' } };
  }
}
