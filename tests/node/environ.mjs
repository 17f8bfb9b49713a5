// The environment block of a live process as /proc gives it to the user's
// other processes; null when it gives it to none (a process that is not
// dumpable keeps it from all but root).
import fs from 'node:fs';

export function environOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
  } catch (e) {
    if (e.code === 'EACCES') return null;
    throw e;
  }
}
