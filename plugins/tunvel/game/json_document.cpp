#include "game/json_document.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace game {
namespace {

// Builds the value from the parser's events. The library's own builder looks each key up in the
// members already read (the order-keeping object is a plain list), which makes an object of n
// members cost n squared; here a hash index finds repeated keys and each object is put together
// once, when it closes.
class DocumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return Put(Json()); }
  bool boolean(bool value) { return Put(Json(value)); }
  bool number_integer(number_integer_t value) { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return Put(Json(value)); }
  bool string(string_t& value) { return Put(Json(std::move(value))); }
  bool binary(binary_t& value) { return Put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return Open(true); }
  bool key(string_t& value) {
    open_.back().key = std::move(value);
    return true;
  }
  bool end_object() {
    Level level = std::move(open_.back());
    open_.pop_back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(level.members.size());
    for (auto& [name, value] : level.members) {
      members.Container::emplace_back(std::move(name), std::move(value));
    }
    return Put(std::move(object));
  }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() {
    Json array = std::move(open_.back().array);
    open_.pop_back();
    return Put(std::move(array));
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

  Json Take() { return std::move(root_); }

 private:
  struct Level {
    bool object = false;
    Json array;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
  };

  bool Open(bool object) {
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      throw Json::parse_error::create(
          101, 0, "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth),
          static_cast<const Json*>(nullptr));
    }
    Level level;
    level.object = object;
    if (!object) level.array = Json::array();
    open_.push_back(std::move(level));
    return true;
  }

  bool Put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Level& level = open_.back();
    if (!level.object) {
      level.array.push_back(std::move(value));
      return true;
    }
    const auto [at, added] = level.index.try_emplace(level.key, level.members.size());
    if (added) {
      level.members.emplace_back(std::move(level.key), std::move(value));
    } else {
      level.members[at->second].second = std::move(value);
    }
    return true;
  }

  std::vector<Level> open_;
  Json root_;
};

}  // namespace

Json ParseJsonDocument(const std::string& text) {
  DocumentBuilder builder;
  Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  return builder.Take();
}

}  // namespace game
