/*
 * Produces the command manifest by passing each command's argument reader a Describer instead of a
 * real reader. The same read and fields calls that decode requests therefore also list each name,
 * its type and whether it is required. Record types are described once into a shared records
 * object keyed by their kRecord name, and argument lists refer to them by that name. describe
 * walks cmd::All in table order.
 */
#include "lib/manifest.h"

#include <type_traits>

namespace corvessa {
namespace {

// Describes argument and field types; records are described once into `records`.
class Describer {
 public:
  explicit Describer(OJson& records) : records_(records) {}

  template <class T>
  void req(const char* name, T&) {
    add(name, type_of<T>(), true);
  }
  template <class T>
  void dflt(const char* name, T&) {
    add(name, type_of<T>(), false);
  }
  template <class T>
  void opt(const char* name, std::optional<T>&) {
    add(name, type_of<T>(), false);
  }
  // A raw body adds no argument entry; it only marks the command, so describe adds "body" and
  // "headers".
  void raw_body(std::optional<std::string>&) { raw_ = true; }
  void header(const char* name, std::optional<std::string>&) { headers_.push_back(name); }

  OJson list() const { return list_; }
  bool raw() const { return raw_; }
  const OJson& headers() const { return headers_; }

 private:
  void add(const char* name, std::string type, bool required) {
    list_.push_back(OJson{{"name", name}, {"type", std::move(type)}, {"required", required}});
  }

  template <class T>
  std::string type_of() {
    if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, bool>) return "boolean";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, Usize>) return "usize";
    else if constexpr (std::is_same_v<T, Json>) return "json";
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "string[]";
    else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>)
      return "map<string,string>";
    else {
      static_assert(requires { T::kRecord; }, "argument type without a manifest name");
      std::string name(T::kRecord);
      // A record is described only when its name is absent, so it is listed once however many
      // arguments use it. Nested records land in the same records object.
      if (!records_.contains(name)) {
        Describer fields(records_);
        T record{};
        record.fields(fields);
        records_[name] = fields.list();
      }
      return name;
    }
  }

  OJson& records_;
  OJson list_ = OJson::array();
  OJson headers_ = OJson::array();
  bool raw_ = false;
};

template <class... T>
OJson describe(cmd::List<T...>, OJson& records) {
  OJson commands = OJson::array();
  // The default-constructed argument struct only lets read hand its members to the Describer;
  // their values are unused.
  auto one = [&]<class A>(A args) {
    Describer d(records);
    args.read(d);
    OJson entry{{"name", A::kName}, {"mode", mode_name(A::kMode)}, {"args", d.list()}};
    if (d.raw()) {
      entry["body"] = "raw";
      entry["headers"] = d.headers();
    }
    commands.push_back(std::move(entry));
  };
  (one(T{}), ...);
  return commands;
}

}  // namespace

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::Sync:
      return "sync";
    case Mode::Async:
      return "async";
    case Mode::AsyncPool:
      return "async_pool";
  }
  // Reached only for a value outside the enum's cases.
  return "sync";
}

OJson command_manifest() {
  OJson records = OJson::object();
  OJson commands = describe(cmd::All{}, records);
  return OJson{{"commands", std::move(commands)}, {"records", std::move(records)}};
}

}  // namespace corvessa
