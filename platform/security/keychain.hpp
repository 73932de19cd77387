#pragma once
// Stand-in for keychain generic-password items: owner-only files under TALLYHOP_HOME/keychain (folder
// 0700, files 0600, written atomically), found by their identifying attributes.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"

namespace platform::keychain {

// The system's status codes, so callers can log them as numbers.
enum Status : std::int32_t {
  Success = 0,
  ItemNotFound = -25300,
  DuplicateItem = -25299,
  Param = -50,
  IOError = -36,
  Decode = -26275,  // an item whose bytes were read but are not what was asked for (damaged)
};

// Identifying attributes of an item (class generic password).
struct Query {
  std::string itemClass = "genp";
  std::string service;  // empty: any
  std::string account;
  std::string accessGroup;
  bool useDataProtectionKeychain = true;
};

// Looks up at most one item; returns its data when found. With a service given: ItemNotFound when there
// is no file under these attributes, Decode when its bytes are no item, IOError when it cannot be read
// (the item stays as it is).
Status copyMatching(const Query& query, Bytes* dataOut);
// Adds a new item; DuplicateItem when one with the same attributes exists.
Status add(const Query& query, const Bytes& data);
// Replaces the data of an existing item; ItemNotFound when there is none.
Status update(const Query& query, const Bytes& data);
// Deletes the matching item; ItemNotFound when there is none.
Status remove(const Query& query);
// Puts an item with these attributes in the place of whatever file holds them (a damaged item too): the
// new item is written whole beside it and takes its place in one rename, so that on any failure the old
// file stays as it was.
Status replace(const Query& query, const Bytes& data);
// The file that holds the item of exactly these attributes (it may not exist); none without a folder.
std::optional<fs::path> itemPath(const Query& query);

// Tests: a keychain that refuses to add, update or replace items (IOError); reads and deletes still work.
void setRefuseWritesForTesting(bool on);

}  // namespace platform::keychain
