// Simulated time: real time plus an offset that tests can move forward.
export class Clock {
  private offsetMs = 0;

  now(): number {
    return Date.now() + this.offsetMs;
  }

  nowSeconds(): number {
    return Math.floor(this.now() / 1000);
  }

  advance(ms: number): void {
    this.offsetMs += ms;
  }

  reset(): void {
    this.offsetMs = 0;
  }

  get offset(): number {
    return this.offsetMs;
  }
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

// "YYYY-MM-DD HH:mm:ss" in Beijing time, the platform's wire format for date-times.
export function beijingText(ms: number): string {
  const d = new Date(ms + 8 * 3600_000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

export function beijingDate(ms: number): string {
  return beijingText(ms).slice(0, 10);
}
