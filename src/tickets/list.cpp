// Ticket lists: ClickUp tasks of every team, Jira issues found with JQL, as one list.

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "common/utf8.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {

namespace {

// Documents nest a few levels (lists in lists); anything deeper is not walked.
constexpr int kMaxDocumentDepth = 64;

// Lower case of UTF-8 text by each character's simple case mapping.
std::string lower(std::string_view s) { return text::to_lower(utf8::lossy(s)); }

// A decimal integer with an optional sign, nothing else; nothing when it does not fit.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  // Only one leading sign is removed; from_chars then reads the magnitude as unsigned, so a second
  // sign, a space or any trailing character gives nothing.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  // The negative side holds one more value than the positive side. "-9223372036854775808" passes
  // with magnitude INT64_MAX + 1 and is returned as INT64_MIN directly, because negating that
  // magnitude as int64 would overflow.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// When string_at yields nothing or an empty string, the member becomes JSON null rather than "".
OJson nonempty_or_null(const Json& v, std::string_view pointer) {
  const std::string* s = string_at(v, pointer);
  return s && !s->empty() ? OJson(*s) : OJson(nullptr);
}
// Missing text becomes "", so title, id and key are always strings; clickup_list's filter relies
// on this when it reads them with get<std::string>().
std::string text_or_empty(const Json& v, std::string_view pointer) {
  const std::string* s = string_at(v, pointer);
  return s ? *s : std::string();
}
// A non-object, a missing member or a non-array member all yield the one static empty array.
// Callers can loop over the result without checks, and the returned reference never dangles.
const Json& array_at(const Json& v, const char* name) {
  static const Json kEmpty = Json::array();
  if (!v.is_object()) return kEmpty;
  auto it = v.find(name);
  return it != v.end() && it->is_array() ? *it : kEmpty;
}

// Depth grows at every array and object level, so anything nested deeper than kMaxDocumentDepth is
// dropped silently instead of recursing without bound.
void adf_walk(const Json& v, std::string& out, int depth) {
  if (depth > kMaxDocumentDepth) return;
  if (v.is_array()) {
    for (const Json& item : v) adf_walk(item, out, depth + 1);
    return;
  }
  if (!v.is_object()) return;
  // A node's own text is appended before its children. Text and mention nodes add their text, a
  // listItem adds "- " ahead of its content, and a hardBreak adds a line break. Nodes of any other
  // type, or with no type, add nothing themselves but are still descended into.
  const std::string* type = string_at(v, "/type");
  if (type) {
    if (*type == "text") {
      if (const std::string* t = string_at(v, "/text")) out += *t;
    } else if (*type == "mention") {
      if (const std::string* t = string_at(v, "/attrs/text")) out += *t;
    } else if (*type == "listItem") {
      out += "- ";
    } else if (*type == "hardBreak") {
      out += "\n";
    }
  }
  if (auto it = v.find("content"); it != v.end()) adf_walk(*it, out, depth + 1);
  // Each block ends with one line break unless the output already ends with one. Two paragraphs
  // holding "a" and "b" give "a\nb\n"; a paragraph ending in a hardBreak gets no second break.
  if (type && (*type == "paragraph" || *type == "heading" || *type == "codeBlock" ||
               *type == "blockquote" || *type == "rule")) {
    if (out.empty() || out.back() != '\n') out += "\n";
  }
}

// Days from 1970-01-01 of a proleptic Gregorian date (eras of 400 years, years from March).
__int128 days_from_civil(__int128 y, __int128 m, __int128 d) {
  // Counting January and February as part of the previous year puts the leap day at the end of the
  // year, and era rounds down for negative years. Traced for the epoch day (1970, month 1, day 1):
  // y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  __int128 era = (y >= 0 ? y : y - 399) / 400;
  __int128 yoe = y - era * 400;
  __int128 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string build_jql(std::string_view query, bool mine) {
  std::string q(text::trim(query));
  std::string lq = lower(q);
  // Any '=' or '~', or an "order by" clause, marks the text as JQL the user wrote. It is returned
  // trimmed but otherwise unchanged, without the assignee or status clauses.
  if (q.find_first_of("=~") != std::string::npos || lq.find(" order by ") != std::string::npos ||
      lq.starts_with("order by"))
    return q;

  auto is_alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // A query such as "abc-12" (ASCII letters or digits, a dash, then only digits) is taken as an
  // issue key and becomes "key = ABC-12". Only the first dash splits, so "a-1-2" fails the digit
  // test and is searched as text. The key form also ignores mine.
  std::size_t dash = q.find('-');
  if (dash != std::string::npos && dash > 0 && dash + 1 < q.size() &&
      std::all_of(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(dash), is_alnum) &&
      std::all_of(q.begin() + static_cast<std::ptrdiff_t>(dash) + 1, q.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    std::string upper = q;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return "key = " + upper;
  }

  // For free text, backslashes are dropped and each double quote is escaped. With mine set, the
  // query fix "x" becomes: assignee = currentUser() AND text ~ "fix \"x\"" AND statusCategory !=
  // Done ORDER BY updated DESC. An empty query without mine leaves only the status clause and the
  // ordering.
  std::vector<std::string> clauses;
  if (mine) clauses.push_back("assignee = currentUser()");
  if (!q.empty()) {
    std::string escaped;
    for (char c : q) {
      if (c == '\\') continue;
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    clauses.push_back("text ~ \"" + escaped + "\"");
  }
  clauses.push_back("statusCategory != Done");
  return text::join(clauses, " AND ") + " ORDER BY updated DESC";
}

std::optional<std::int64_t> chrono_like_ms(std::string_view text) {
  // The text before the first 'T' must split into at least three numeric pieces; extra pieces are
  // ignored, and a year with a leading '-' leaves an empty first piece and fails.
  std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  std::string_view date = text.substr(0, t), time = text.substr(t + 1);

  auto pieces = text::split(date, '-');
  if (pieces.size() < 3) return std::nullopt;
  auto year = parse_i64(pieces[0]), month = parse_i64(pieces[1]), day = parse_i64(pieces[2]);
  if (!year || !month || !day) return std::nullopt;

  // Hours, minutes and seconds are read at offsets 0, 3 and 6. The separators between them are not
  // checked, and any fraction of a second is not read.
  if (time.size() < 8) return std::nullopt;
  auto hours = parse_i64(time.substr(0, 2)), minutes = parse_i64(time.substr(3, 2)),
       seconds = parse_i64(time.substr(6, 2));
  if (!hours || !minutes || !seconds) return std::nullopt;

  __int128 offset = 0;
  // The last '+' or '-' at index 8 or later is the zone sign; "Z" or a missing zone leaves the
  // offset at 0. For "10:30:00.000+0100" the sign is at index 12 and the digits are "0100", so
  // 3600 seconds are subtracted to reach UTC; colons are skipped, so "+01:00" reads the same.
  std::size_t sign = time.find_last_of("+-");
  if (sign != std::string_view::npos && sign >= 8) {
    std::string digits;
    for (char c : time.substr(sign + 1))
      if (c >= '0' && c <= '9') digits += c;
    if (digits.size() >= 2) {
      int oh = (digits[0] - '0') * 10 + (digits[1] - '0');
      int om = digits.size() >= 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
      offset = oh * 3600 + om * 60;
      if (time[sign] == '-') offset = -offset;
    }
  }

  // __int128 keeps the sum exact even for huge field values, and the range check below rejects any
  // result that int64 cannot hold.
  __int128 ms = days_from_civil(*year, *month, *day) * 86'400'000 + __int128(*hours) * 3'600'000 +
                __int128(*minutes) * 60'000 + __int128(*seconds) * 1'000 - offset * 1'000;
  if (ms > INT64_MAX || ms < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

// The walk starts at depth 0 and only appends, so text already in out is kept.
void adf_text(const Json& value, std::string& out) {
  adf_walk(value, out, 0);
}

OJson clickup_ticket(const Json& task) {
  std::string id = text_or_empty(task, "/id");
  const std::string* custom = string_at(task, "/custom_id");
  std::string description;
  const std::string* content = string_at(task, "/text_content");
  const std::string* desc = string_at(task, "/description");
  if (content && !content->empty())
    description = *content;
  else if (desc && !desc->empty())
    description = *desc;
  OJson assignees = OJson::array();
  for (const Json& m : array_at(task, "assignees")) {
    const std::string* user = string_at(m, "/username");
    const std::string* email = string_at(m, "/email");
    if (user && !user->empty())
      assignees.push_back(*user);
    else if (email && !email->empty())
      assignees.push_back(*email);
  }
  const std::string* updated = string_at(task, "/date_updated");
  // date_updated is read as decimal text; when it is missing or not a number, updatedMs becomes 0.
  std::optional<std::int64_t> updated_ms = updated ? parse_i64(*updated) : std::nullopt;

  OJson t = OJson::object();
  t["provider"] = "clickup";
  t["id"] = id;
  t["key"] = custom && !custom->empty() ? *custom : id;
  t["title"] = text_or_empty(task, "/name");
  t["description"] = description;
  t["status"] = text_or_empty(task, "/status/status");
  t["statusColor"] = nonempty_or_null(task, "/status/color");
  t["priority"] = nonempty_or_null(task, "/priority/priority");
  // ClickUp tasks supply no kind here, so the member is null; both providers' records then have
  // the same members.
  t["kind"] = nullptr;
  t["project"] = nonempty_or_null(task, "/list/name");
  t["assignees"] = std::move(assignees);
  t["url"] = text_or_empty(task, "/url");
  t["updatedMs"] = updated_ms.value_or(0);
  return t;
}

OJson jira_ticket(const Json& issue, const std::string& site) {
  std::string key = text_or_empty(issue, "/key");
  std::string description;
  // A string description is kept as it is, and any other JSON is flattened by adf_text. Trimming
  // below removes the line break after the last block.
  if (const Json* d = find_pointer(issue, "/fields/description")) {
    if (d->is_string())
      description = d->get<std::string>();
    else
      adf_text(*d, description);
  }
  OJson assignees = OJson::array();
  const std::string* assignee = string_at(issue, "/fields/assignee/displayName");
  if (assignee && !assignee->empty()) assignees.push_back(*assignee);
  const std::string* updated = string_at(issue, "/fields/updated");
  std::optional<std::int64_t> updated_ms = updated ? chrono_like_ms(*updated) : std::nullopt;

  OJson t = OJson::object();
  t["provider"] = "jira";
  t["id"] = key;
  t["key"] = key;
  t["title"] = text_or_empty(issue, "/fields/summary");
  t["description"] = std::string(text::trim(description));
  t["status"] = text_or_empty(issue, "/fields/status/name");
  t["statusColor"] = nonempty_or_null(issue, "/fields/status/statusCategory/colorName");
  t["priority"] = nonempty_or_null(issue, "/fields/priority/name");
  t["kind"] = nonempty_or_null(issue, "/fields/issuetype/name");
  t["project"] = nonempty_or_null(issue, "/fields/project/name");
  t["assignees"] = std::move(assignees);
  t["url"] = site + "/browse/" + key;
  t["updatedMs"] = updated_ms.value_or(0);
  return t;
}

Result<std::vector<OJson>> Service::clickup_list(const std::string& token, const std::string& query,
                                                 bool mine) {
  // Any failed request ends the whole list with that request's error; no partial list is returned.
  auto teams = clickup_request("GET", token, "/team", std::nullopt);
  if (!teams) return teams.take_error();
  std::optional<std::string> user_id;
  if (mine) {
    auto user = clickup_request("GET", token, "/user", std::nullopt);
    if (!user) return user.take_error();
    // A numeric user id is written as its JSON text (123 becomes "123") so it fits the query
    // string. A missing or null id leaves user_id unset, and the tasks are then not filtered by
    // assignee.
    if (const Json* id = find_pointer(*user, "/user/id"); id && !id->is_null())
      user_id = id->is_string() ? id->get<std::string>() : id->dump();
  }
  std::vector<OJson> tickets;
  // One request per team fetches only the first page of open tasks, including subtasks; teams
  // without an id are skipped.
  for (const Json& team : array_at(*teams, "teams")) {
    const std::string* id = string_at(team, "/id");
    if (!id || id->empty()) continue;
    std::string path = "/team/" + path_segment(*id) +
                       "/task?include_closed=false&subtasks=true&order_by=updated&page=0";
    if (user_id) path += "&assignees[]=" + text::percent_encode(*user_id);
    auto tasks = clickup_request("GET", token, path, std::nullopt);
    if (!tasks) return tasks.take_error();
    for (const Json& task : array_at(*tasks, "tasks")) tickets.push_back(clickup_ticket(task));
  }

  // The query filters on the client, after fetching. The trimmed, lowered query must appear inside
  // the lowered title or equal a whole key or id. " ABC " becomes "abc", which keeps a task titled
  // "Fix abc bug" and one keyed "ABC".
  std::string q = lower(text::trim(query));
  if (q.empty()) return tickets;
  std::vector<OJson> kept;
  for (OJson& t : tickets)
    if (lower(t["title"].get<std::string>()).find(q) != std::string::npos ||
        lower(t["key"].get<std::string>()) == q || lower(t["id"].get<std::string>()) == q)
      kept.push_back(std::move(t));
  return kept;
}

Result<std::vector<OJson>> Service::jira_list(const JiraCreds& creds, const std::string& query,
                                              bool mine) {
  std::string site = normalize_site(creds.site);
  OJson body = OJson::object();
  // The JQL does all the filtering on the server. At most 50 issues come back, and only the fields
  // jira_ticket reads are requested.
  body["jql"] = build_jql(query, mine);
  body["maxResults"] = 50;
  body["fields"] = {"summary",     "status",   "priority", "issuetype",
                    "description", "assignee", "project",  "updated"};
  auto found = jira_request("POST", creds, "/rest/api/3/search/jql", body);
  if (!found) return found.take_error();
  std::vector<OJson> tickets;
  for (const Json& issue : array_at(*found, "issues")) tickets.push_back(jira_ticket(issue, site));
  return tickets;
}

Result<OJson> Service::list(const std::string& provider, const std::optional<std::string>& query,
                            bool mine) {
  // Credentials are loaded on every call rather than kept, so a change saved by the set commands
  // applies to the next list.
  Creds c = load();
  Result<std::vector<OJson>> found = std::vector<OJson>{};
  if (provider == "jira") {
    if (!c.jira) return err("Jira is not connected");
    found = jira_list(*c.jira, query.value_or(""), mine);
  } else if (provider == "clickup") {
    if (!c.clickup) return err("ClickUp is not connected");
    found = clickup_list(c.clickup->token, query.value_or(""), mine);
  } else {
    return err("unknown provider " + provider);
  }
  if (!found) return found.take_error();
  std::vector<OJson>& tickets = *found;
  // Tickets are sorted newest first by updatedMs. stable_sort keeps the provider's order among
  // equal times, and tickets whose date could not be read (0) follow every ticket with a later
  // time.
  std::stable_sort(tickets.begin(), tickets.end(), [](const OJson& a, const OJson& b) {
    return a["updatedMs"].get<std::int64_t>() > b["updatedMs"].get<std::int64_t>();
  });
  OJson out = OJson::array();
  for (OJson& t : tickets) out.push_back(std::move(t));
  return out;
}

}  // namespace corvessa::tickets
