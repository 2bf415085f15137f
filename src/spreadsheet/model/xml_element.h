// A piece of XML the model keeps without understanding all of it (extension lists, the content of a
// rule or a differential format): elements with their attributes and text, written back as they were.
// Names carry the namespace prefix they are written with.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::sheet {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;  // character data; elements that hold children hold no text that matters
  std::vector<XmlElement> children;

  const std::string* attr(std::string_view key) const {
    for (const auto& [k, v] : attrs) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  void setAttr(std::string_view key, std::string value) {
    for (auto& [k, v] : attrs) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    attrs.emplace_back(std::string(key), std::move(value));
  }
  void eraseAttr(std::string_view key) {
    std::erase_if(attrs, [&](const auto& kv) { return kv.first == key; });
  }
  bool operator==(const XmlElement&) const = default;
};

}  // namespace tw::sheet
