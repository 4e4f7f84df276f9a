// Ticket comments: plain text to ClickUp, one paragraph per block to Jira.
#include "common/text.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {

// Splits on each "\n\n". E.g. "a\n\nb" yields {"a","b"}, and text with no blank line yields one
// part. Three newlines in a row leave a part starting with "\n", and four in a row give an empty
// part.
std::vector<std::string> comment_paragraphs(std::string_view trimmed) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = trimmed.find("\n\n", start);
    if (at == std::string_view::npos) {
      parts.emplace_back(trimmed.substr(start));
      return parts;
    }
    parts.emplace_back(trimmed.substr(start, at - start));
    start = at + 2;
  }
}

Status Service::comment(const std::string& provider, const std::string& id,
                        const std::string& text) {
  Creds c = load();
  std::string trimmed(text::trim(text));
  if (trimmed.empty()) return err("empty comment");
  // The id is one path segment whatever it holds.
  std::string id_segment = path_segment(id);

  if (provider == "jira") {
    if (!c.jira) return err("Jira is not connected");
    OJson content = OJson::array();
    // Each paragraph becomes one paragraph node holding a single text node; single newlines inside
    // a paragraph stay in its text.
    for (const std::string& part : comment_paragraphs(trimmed))
      content.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", part}}}}});
    OJson doc = OJson::object();
    doc["type"] = "doc";
    doc["version"] = 1;
    doc["content"] = std::move(content);
    OJson body = {{"body", std::move(doc)}};
    auto r = jira_request("POST", *c.jira, "/rest/api/3/issue/" + id_segment + "/comment", body);
    if (!r) return r.take_error();
    return {};
  }
  if (provider == "clickup") {
    if (!c.clickup) return err("ClickUp is not connected");
    OJson body = OJson::object();
    // ClickUp gets the whole trimmed text in one field, blank lines included.
    body["comment_text"] = trimmed;
    body["notify_all"] = false;
    auto r = clickup_request("POST", c.clickup->token, "/task/" + id_segment + "/comment", body);
    if (!r) return r.take_error();
    return {};
  }
  return err("unknown provider " + provider);
}

}  // namespace corvessa::tickets
