// A dApp's request through WalletConnect: the block that stands where
// another kind's chips stand, as values and as widgets (its run is
// sheet/dapp_run.cpp).
#include "ui/pages/signer/sheet/kinds/dapp.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "ui/pages/signer/sheet/message_model.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Hosts the dApp title rule recognises in an origin.
constexpr std::string_view kOwnWebHost = "tarnwallet.app";
constexpr std::string_view kSwapWebHost = "jup.ag";

// Longer than any origin or link a person could read on the sheet.
constexpr std::size_t kWholeChars = 2048;

GtkWidget* centred_line(const std::string& text, const char* css, bool wrap) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, css);
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  if (wrap) {
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(label);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  }
  return label;
}

GtkWidget* caption_line(const std::string& text, const char* css) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, css);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  return label;
}

// One line of the message: its text as it is, each invisible character as
// its code point in a style no text can take.
GtkWidget* message_line(const MessageLine& line) {
  std::string text;
  PangoAttrList* attrs = pango_attr_list_new();
  for (const auto& piece : line) {
    const auto start = static_cast<guint>(text.size());
    text += piece.marker ? "[" + piece.text + "]" : piece.text;
    if (!piece.marker) continue;
    for (PangoAttribute* attr : {pango_attr_foreground_new(0x0d0d, 0x1111, 0x1717),
                                 pango_attr_background_new(0xf5f5, 0xc1c1, 0x6c6c),
                                 pango_attr_weight_new(PANGO_WEIGHT_BOLD)}) {
      attr->start_index = start;
      attr->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(attrs, attr);
    }
  }
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
  // A hyphen at a wrap would read as part of the message.
  wrap::no_hyphens(label);
  gtk_widget_add_css_class(label, "mb-signer-message-line");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  return label;
}

// The bytes a signMessage request signs, shown whole before anyone signs them.
void add_message(GtkWidget* flow, const DappPlan& plan) {
  const MessageView view = message_view(plan.message);
  gtk_box_append(GTK_BOX(flow), caption_line(view.caption, "mb-signer-message-caption"));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_add_css_class(box, "mb-signer-message");
  for (const auto& line : view.lines) gtk_box_append(GTK_BOX(box), message_line(line));
  gtk_box_append(GTK_BOX(flow), box);
}

// The dApp's own account of its request, below what the vault read and
// smaller: its label, its summary lines and the link it came from, none of
// them checked.
GtkWidget* dapp_words(const DappBlock& block, const std::string& label) {
  std::vector<std::string> lines;
  if (!label.empty()) lines.push_back(label);
  lines.insert(lines.end(), block.summary.begin(), block.summary.end());
  if (lines.empty() && block.url.empty()) return nullptr;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_add_css_class(box, "mb-signer-dapp-says");
  gtk_box_append(GTK_BOX(box), caption_line("THE DAPP SAYS \u00b7 not checked by the vault", "mb-signer-dapp-caption"));
  for (const auto& line : lines) {
    GtkWidget* said = caption_line("\u201c" + tarn_core::decode::one_line(line) + "\u201d", "mb-signer-dapp-line");
    gtk_label_set_wrap_mode(GTK_LABEL(said), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(said);
    gtk_box_append(GTK_BOX(box), said);
  }
  if (!block.url.empty()) {
    GtkWidget* url = caption_line(block.url, "mb-signer-dapp-url");
    gtk_widget_add_css_class(url, "monospace");
    gtk_label_set_wrap_mode(GTK_LABEL(url), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(url);
    gtk_label_set_selectable(GTK_LABEL(url), TRUE);
    gtk_widget_set_focusable(url, FALSE);
    gtk_box_append(GTK_BOX(box), url);
  }
  return box;
}

}  // namespace

std::string dapp_title(const std::string& label, const std::string& method, const std::string& origin, bool send) {
  if (!label.empty()) return label;
  bool own = tc::text::contains(origin, kOwnWebHost) || tc::text::contains(origin, "localhost") || tc::text::contains(origin, "127.0.0.1");
  if (method == "solana_signMessage") return "Sign message";
  if (method == "solana_signTransaction" && !send) return own ? "Swap on TarnSwap" : "Sign transaction";
  if (method == "solana_signAllTransactions") return "Sign transactions";
  if (method == "solana_signAndSendTransaction" || method == "solana_signTransaction") {
    if (own) return "Swap on TarnSwap";
    return tc::text::contains(origin, kSwapWebHost) ? "Swap on Jupiter" : "Sign and send";
  }
  return tc::text::replace_all(tc::text::replace_all(method, "solana_", ""), "_", " ");
}

DappBlock dapp_block(const SignerRequest& signer) {
  static const DappPlan none;
  const DappPlan& plan = signer.dapp ? *signer.dapp : none;
  DappBlock b;
  b.origin = plan.origin.value_or("");
  if (b.origin.empty()) b.origin = if_empty(signer.dapp_names.origin, "dApp");
  b.method = plan.method;
  if (b.method.empty()) b.method = if_empty(signer.dapp_names.method, "sign");
  b.url = plan.url;
  b.title = dapp_title(plan.label, b.method, b.origin, plan.send);
  // The request's own words, each one line on the sheet: an origin or a
  // label cannot write a line the vault seems to have written. The origin
  // and the address are kept whole.
  b.origin = tarn_core::decode::one_line(b.origin, kWholeChars);
  b.url = tarn_core::decode::one_line(b.url, kWholeChars);
  b.title = tarn_core::decode::one_line(b.title);
  b.summary = plan.summary;
  return b;
}

GtkWidget* fill_dapp_block(GtkWidget* flow, const SignerRequest& request) {
  gtk_widget_add_css_class(flow, "mb-signer-wc");
  DappBlock block = dapp_block(request);
  const DappPlan* plan = request.dapp.get();
  // The label a dApp gives its request: its own words, shown among its claims.
  const std::string label = plan ? tarn_core::text::trim(plan->label) : std::string();
  const std::string action = dapp_title("", block.method, block.origin, plan && plan->send);
  GtkWidget* origin = centred_line(block.origin, "mb-signer-origin", true);
  gtk_label_set_selectable(GTK_LABEL(origin), TRUE);
  gtk_widget_set_focusable(origin, FALSE);
  gtk_box_append(GTK_BOX(flow), origin);
  gtk_box_append(GTK_BOX(flow), centred_line(tarn_core::decode::one_line(action), "mb-signer-dapp-action", false));
  // The request's own method decides what is signed, not the fallback the title may show.
  // A refused message is not shown: the refusal says why.
  if (plan && plan->asks == DappAsk::Message && !plan->refusal) add_message(flow, *plan);
  return dapp_words(block, label);
}

}  // namespace tarn_vault::pages::signer
