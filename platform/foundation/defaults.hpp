#pragma once
// User defaults: one folder per domain or suite under TALLYHOP_HOME/defaults, one file per key, each
// written whole and atomically, so two processes writing different keys never lose each other's writes.
// Every read goes to disk; values set by another process are seen at once.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"

namespace platform {

class UserDefaults {
 public:
  // The program's own domain ("com.tallyhop.app" unless the program names another before first use).
  static UserDefaults& standard();
  static void setStandardDomain(std::string domain);
  // A named suite (an app group's); none when the name cannot be a folder.
  static std::shared_ptr<UserDefaults> suite(std::string_view name);

  explicit UserDefaults(std::string domain);
  const std::string& domain() const { return domain_; }

  // A JSON value stored under `key`, else the registered default; data values do not read here.
  std::optional<Json> object(std::string_view key) const;
  // A data value (raw bytes) stored under `key`.
  std::optional<Bytes> data(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  // Typed reads in the system's manner: absent or unreadable gives false / 0.
  bool boolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  double real(std::string_view key) const;

  bool set(std::string_view key, const Json& value);
  bool setData(std::string_view key, const Bytes& value);
  bool remove(std::string_view key);

  // In-memory defaults of the process, read when a key holds nothing.
  void registerDefaults(const Json& values);

  // The argument domain of the standard defaults: "-key value" pairs on the program's command line win
  // over the stored values for that run (YES/NO/true/false read as Booleans, numbers as numbers, anything
  // else as text). Read from the command line on first use; tests set it (null: the command line again).
  static Json argumentDomainFrom(const std::vector<std::string>& arguments);
  static void setArgumentDomainForTesting(const Json* values);

  fs::path folder() const;

 private:
  fs::path fileFor(std::string_view key, bool dataFile) const;
  std::string domain_;
  mutable std::mutex mutex_;
  Json registered_ = Json::object();
};

}  // namespace platform
