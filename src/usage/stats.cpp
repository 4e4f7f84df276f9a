// `usage_stats`: per-agent statistics of the whole log history.
#include <algorithm>
#include <map>

#include "usage/internal.h"

namespace corvessa::usage {
namespace {

// models is a short list of (model number, total) pairs, searched linearly for each record.
struct DayAcc {
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> models;  // model number → total
};

struct SessionSpan {
  std::int64_t first, last;
};

}  // namespace

CliStats aggregate(const std::vector<SharedRecords>& lists, const std::function<Day()>& today_fn) {
  // Which keyed records count: per key the one with the largest total.
  const KeyWinners winners(lists);

  // std::map keeps the days in ascending order, which makes out.days oldest first.
  std::map<Day, DayAcc> days;
  std::vector<ModelTotals> models;  // in order of first appearance
  // The keys are views into the lists' names. They stay valid because the lists outlive this call.
  std::unordered_map<std::string_view, std::uint32_t> model_numbers;
  std::vector<SessionSpan> sessions;
  std::unordered_map<std::string_view, std::uint32_t> session_numbers;
  // A list's own name numbers, translated to the numbers above once per name.
  constexpr std::uint32_t kUnset = UINT32_MAX;
  // These translate a list's own name indices into the global model and session numbers. Models
  // and sessions share one names vector, so both are sized to it and reset for each list.
  std::vector<std::uint32_t> model_of, session_of;

  // number advances for every record, skipped or not, across the lists in order. That makes n the
  // record's position in the concatenation of all lists, which is the index dropped() takes.
  std::size_t number = 0;
  for (const auto& l : lists) {
    model_of.assign(l->names.size(), kUnset);
    session_of.assign(l->names.size(), kUnset);
    // Consecutive records usually fall on the same day, so the last day's iterator is reused and
    // the map is searched only when the day changes.
    auto day_it = days.end();
    for (const Rec& r : l->records) {
      const std::size_t n = number++;
      // Records without a key always count.
      if (r.has_key && winners.dropped(n)) continue;
      const std::uint64_t total = r.total();

      std::uint32_t& m = model_of[r.model];
      if (m == kUnset) {
        auto [it, fresh] =
            model_numbers.try_emplace(l->model(r), static_cast<std::uint32_t>(models.size()));
        if (fresh) models.push_back(ModelTotals{std::string(l->model(r))});
        m = it->second;
      }
      ModelTotals& mt = models[m];
      add_tokens(mt, r);
      mt.total = sat_add(mt.total, total);

      if (day_it == days.end() || day_it->first != r.day) day_it = days.try_emplace(r.day).first;
      DayAcc& d = day_it->second;
      add_tokens(d, r);
      auto dm = std::find_if(d.models.begin(), d.models.end(),
                             [&](const auto& p) { return p.first == m; });
      if (dm == d.models.end())
        d.models.emplace_back(m, total);
      else
        dm->second = sat_add(dm->second, total);

      std::uint32_t& s = session_of[r.session];
      if (s == kUnset) {
        auto [it, fresh] =
            session_numbers.try_emplace(l->session(r), static_cast<std::uint32_t>(sessions.size()));
        // A new session's span starts and ends at its first record's timestamp.
        if (fresh) sessions.push_back(SessionSpan{r.timestamp, r.timestamp});
        s = it->second;
      }
      SessionSpan& span = sessions[s];
      span.first = std::min(span.first, r.timestamp);
      span.last = std::max(span.last, r.timestamp);
    }
  }

  CliStats out;
  out.by_model = models;
  // The stable sort keeps the order of first appearance among equal totals, so on a tie the
  // favorite is the model seen first.
  std::stable_sort(out.by_model.begin(), out.by_model.end(),
                   [](const ModelTotals& a, const ModelTotals& b) { return a.total > b.total; });
  if (!out.by_model.empty()) out.favorite_model = out.by_model.front().model;
  for (const auto& mt : out.by_model) out.total_tokens = sat_add(out.total_tokens, mt.total);

  const Day today = today_fn();
  if (!days.empty()) {
    std::int64_t d = static_cast<std::int64_t>(today) - days.begin()->first;
    // The days from the earliest one to today, clamped to 0…364, plus one, so the result is always
    // 1…365. An earliest day 10 days ago gives 11. One dated after today gives 1.
    out.span_days = static_cast<std::uint32_t>(std::clamp<std::int64_t>(d, 0, 364) + 1);
  }
  out.days.reserve(days.size());
  for (const auto& [day, acc] : days) {
    StatDay sd;
    sd.day = day;
    sd.input = acc.input;
    sd.output = acc.output;
    sd.cache_read = acc.cache_read;
    sd.cache_write = acc.cache_write;
    for (const auto& [m, total] : acc.models) sd.models.emplace_back(models[m].model, total);
    std::sort(sd.models.begin(), sd.models.end());
    // The first day always sets the value. After that, only a strictly larger total replaces it,
    // so the earliest of equal days wins.
    if (!out.most_active_day || sd.total() > out.most_active_day_tokens) {
      out.most_active_day = day;
      out.most_active_day_tokens = sd.total();
    }
    // Counts days fewer than 365 days before today. Days after today give a negative difference
    // and count as well.
    if (static_cast<std::int64_t>(today) - day < 365) ++out.active_days;
    out.days.push_back(std::move(sd));
  }
  // The count is capped at UINT32_MAX instead of wrapping.
  out.sessions = static_cast<std::uint32_t>(std::min<std::size_t>(sessions.size(), UINT32_MAX));
  for (const auto& s : sessions)
    out.longest_session_ms = std::max(out.longest_session_ms, s.last - s.first);
  return out;
}

UsageStats compute_stats(Cache& cache, const Options& options) {
  UsageStats out;
  // The clock is read only when aggregate asks, after loading, and it goes through the injected
  // now_ms when one is set.
  auto today = [&] { return local_day(now_ms(options), options.local_time); };
  // Claude Code logs are loaded and counted first, then Codex CLI logs, both through the same
  // cache.
  out.claude = aggregate(load_records(log_root(options, ".claude", "projects"), LogKind::Claude,
                                      cache, options.threads, options.local_time),
                         today);
  out.codex = aggregate(load_records(log_root(options, ".codex", "sessions"), LogKind::Codex,
                                     cache, options.threads, options.local_time),
                        today);
  return out;
}

OJson to_json(const CliStats& s) {
  OJson days = OJson::array();
  for (const auto& d : s.days) {
    OJson models = OJson::object();
    for (const auto& [name, total] : d.models) models[name] = total;
    days.push_back(OJson{{"date", format_day(d.day)},
                         {"input", d.input},
                         {"output", d.output},
                         {"cacheRead", d.cache_read},
                         {"cacheWrite", d.cache_write},
                         {"models", std::move(models)}});
  }
  OJson by_model = OJson::array();
  for (const auto& m : s.by_model)
    by_model.push_back(OJson{{"model", m.model},
                             {"input", m.input},
                             {"output", m.output},
                             {"cacheRead", m.cache_read},
                             {"cacheWrite", m.cache_write},
                             {"total", m.total}});
  OJson out = OJson::object();
  out["days"] = std::move(days);
  out["byModel"] = std::move(by_model);
  // An absent optional is written as JSON null.
  out["favoriteModel"] = s.favorite_model ? OJson(*s.favorite_model) : OJson(nullptr);
  out["totalTokens"] = s.total_tokens;
  out["sessions"] = s.sessions;
  out["activeDays"] = s.active_days;
  out["spanDays"] = s.span_days;
  out["mostActiveDay"] = s.most_active_day ? OJson(format_day(*s.most_active_day)) : OJson(nullptr);
  out["mostActiveDayTokens"] = s.most_active_day_tokens;
  out["longestSessionMs"] = s.longest_session_ms;
  return out;
}

OJson to_json(const UsageStats& s) {
  OJson out = OJson::object();
  out["claude"] = to_json(s.claude);
  out["codex"] = to_json(s.codex);
  return out;
}

}  // namespace corvessa::usage
