// Build-time tool: turns the interface's build folder into the compressed asset table
// compiled into the executable (see src/assets/table.h).
//
//   corvessa_assetgen <built interface folder> <output .cpp>
//
// When the folder does not exist, the table holds a small stand-in page so that the native
// side still builds and starts. A page with an inline script or an event-handler attribute is
// refused: the page's content-security policy would block it, and the interface would break
// only at run time.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStandInPage =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\" />\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
    "<title>Corvessa</title>\n</head>\n<body style=\"margin:0;background:#0a0908;color:#ece5de;"
    "font:13px system-ui,sans-serif\">\n<div id=\"root\"></div>\n"
    "<noscript>The interface was not built.</noscript>\n</body>\n</html>\n";

struct Asset {
  std::string key;
  std::string data;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return ss.str();
}

std::string compress(const std::string& data) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  if (cap == 0) cap = data.size() + 1024;
  std::string out(cap, '\0');
  std::size_t size = out.size();
  // Quality 11 is slow on megabytes of script; 9 keeps the build quick at a similar ratio.
  int quality = data.size() > (256u << 10) ? 9 : 11;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string sha256_expression(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// What in a page the content-security policy would refuse: script elements without a src
// (inline scripts) and on...= attributes (handler attributes). Comments are skipped.
std::vector<std::string> blocked_by_policy(const std::string& html) {
  static const std::regex kComment("<!--[\\s\\S]*?-->");
  static const std::regex kTag("<([A-Za-z][A-Za-z0-9-]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>");
  static const std::regex kSrc("(^|\\s)src\\s*=", std::regex::icase);
  static const std::regex kHandler("(^|\\s)(on[a-z]+)\\s*=", std::regex::icase);
  std::vector<std::string> found;
  std::string text = std::regex_replace(html, kComment, "");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kTag); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1].str();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string attrs = (*it)[2].str();
    std::smatch m;
    if (name == "script" && !std::regex_search(attrs, kSrc)) found.push_back("an inline script");
    if (std::regex_search(attrs, m, kHandler))
      found.push_back("the handler attribute " + m[2].str() + " on <" + name + ">");
  }
  return found;
}

// The assets a page names itself ("./assets/x.js" in a src or href): what is asked for while
// the page starts. They are stored uncompressed, so that they are answered straight from the
// executable's memory, with no decompression on the window's thread while the page waits.
std::vector<std::string> named_by_page(const std::string& html) {
  static const std::regex kRef("(?:src|href)\\s*=\\s*[\"']\\./([^\"'?#]+)[\"']", std::regex::icase);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kRef); it != std::sregex_iterator();
       ++it)
    out.push_back("/" + (*it)[1].str());
  return out;
}

bool is_script(const std::string& key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

// A C++ string literal for arbitrary bytes, in lines of adjacent literals.
void write_literal(std::ostream& out, const std::string& bytes) {
  std::size_t col = 0;
  out << "\"";
  for (unsigned char c : bytes) {
    if (col >= 100) {
      out << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      col += 4;
    }
  }
  out << "\"";
}

std::string c_string(const std::string& s) {
  std::ostringstream ss;
  write_literal(ss, s);
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corvessa_assetgen <built interface folder> <output .cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  try {
    std::vector<Asset> assets;
    std::string source;
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
      source = fs::absolute(root).lexically_normal().string();
      for (auto it = fs::recursive_directory_iterator(root);
           it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).generic_string();
        assets.push_back({"/" + rel, read_all(it->path())});
      }
    }
    if (assets.empty()) {
      source.clear();
      assets.push_back({"/index.html", kStandInPage});
    }
    for (const auto& a : assets) {
      if (!a.key.ends_with(".html") && !a.key.ends_with(".htm")) continue;
      auto blocked = blocked_by_policy(a.data);
      if (!blocked.empty())
        throw std::runtime_error(a.key + " has " + blocked.front() +
                                 ", which the page's content-security policy refuses");
    }
    std::sort(assets.begin(), assets.end(),
              [](const Asset& a, const Asset& b) { return a.key < b.key; });
    std::vector<std::string> first = {"/index.html"};
    for (const auto& a : assets)
      if (a.key == "/index.html")
        for (auto& k : named_by_page(a.data)) first.push_back(std::move(k));

    std::vector<std::string> hashes;
    std::string blob;
    std::ostringstream entries;
    for (const auto& a : assets) {
      bool raw = std::find(first.begin(), first.end(), a.key) != first.end();
      std::string packed = raw ? a.data : compress(a.data);
      entries << "    {" << c_string(a.key) << ", " << blob.size() << "u, " << packed.size()
              << "u, " << a.data.size() << "u, " << (raw ? "false" : "true") << "},\n";
      blob += packed;
      if (is_script(a.key)) hashes.push_back(sha256_expression(a.data));
    }
    std::sort(hashes.begin(), hashes.end());

    std::ostringstream out;
    out << "// Generated by corvessa_assetgen from "
        << (source.empty() ? "(stand-in page)" : source)
        << ". Do not edit.\n#include \"assets/table.h\"\n\nnamespace corvessa::assets::table {\n\n";
    out << "extern const char kBlob[];\nconst char kBlob[] =\n";
    write_literal(out, blob);
    out << ";\n\nextern const Entry kEntries[];\nconst Entry kEntries[] = {\n"
        << entries.str()
        << "};\nextern const std::size_t kEntryCount;\nconst std::size_t kEntryCount = "
        << assets.size() << ";\n\n";
    out << "extern const char* const kScriptHashes[];\nconst char* const kScriptHashes[] = {\n";
    for (const auto& h : hashes) out << "    " << c_string(h) << ",\n";
    out << "    nullptr};\nextern const std::size_t kScriptHashCount;\n"
        << "const std::size_t kScriptHashCount = " << hashes.size() << ";\n\n";
    out << "extern const char kSourceFolder[];\nconst char kSourceFolder[] = " << c_string(source)
        << ";\n\n}  // namespace corvessa::assets::table\n";

    std::string text = out.str();
    fs::create_directories(output.parent_path());
    fs::path tmp = output;
    tmp += ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f << text;
      if (!f) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, output);
  } catch (const std::exception& e) {
    std::cerr << "corvessa_assetgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
