// The usage records as the native side sends them.

export interface UsageDay {
  date: string;
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
}

export interface UsageSummary {
  days: UsageDay[];
  today: UsageDay;
  sessions5h: { input: number; output: number };
}

export interface StatDay extends UsageDay {
  models: Record<string, number>;
}

export interface ModelTotals {
  model: string;
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  total: number;
}

export interface CliStats {
  days: StatDay[];
  byModel: ModelTotals[];
  favoriteModel: string | null;
  totalTokens: number;
  sessions: number;
  activeDays: number;
  spanDays: number;
  mostActiveDay: string | null;
  mostActiveDayTokens: number;
  longestSessionMs: number;
}

export interface UsageStats {
  claude: CliStats;
  codex: CliStats;
}
