// Preloaded into the agent's Node processes (NODE_OPTIONS=--require=...): moves their clock
// forward by RECORD_CLOCK_SHIFT_MS, so that what the agent wrote a moment ago is as old as the
// shift to it. Every thread must be moved alike, since the agent takes its leases on one thread
// and renews them on another: a worker thread started with options of its own (execArgv, env)
// may run none of NODE_OPTIONS, so every worker is given this file and the shift explicitly
// (and a thread that got it both ways moves its clock once).
const shift = Number(process.env.RECORD_CLOCK_SHIFT_MS || 0);
if (shift && !globalThis.recordClockShifted) {
  globalThis.recordClockShifted = true;
  const RealDate = Date;
  const realNow = RealDate.now;
  function ShiftedDate(...args) {
    if (!new.target) return new RealDate(realNow() + shift).toString();
    return args.length === 0 ? new RealDate(realNow() + shift) : new RealDate(...args);
  }
  Object.setPrototypeOf(ShiftedDate, RealDate);
  ShiftedDate.prototype = RealDate.prototype;
  ShiftedDate.now = () => realNow() + shift;
  globalThis.Date = ShiftedDate;

  const threads = require("node:worker_threads");
  const RealWorker = threads.Worker;
  class ShiftedWorker extends RealWorker {
    constructor(file, options = {}) {
      const given = { ...options };
      given.execArgv = [...(given.execArgv || process.execArgv), "--require", __filename];
      if (given.env && given.env !== threads.SHARE_ENV)
        given.env = { ...given.env, RECORD_CLOCK_SHIFT_MS: String(shift) };
      super(file, given);
    }
  }
  threads.Worker = ShiftedWorker;
  require("node:module").syncBuiltinESMExports();
}
