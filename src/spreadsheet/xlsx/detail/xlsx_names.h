// The names that XLSX style parts use for the model's numbered choices, shared by reader and writer:
// a model value is the index of its name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tw::sheet::xlsx_names {

inline constexpr std::array<const char*, 19> kPatterns = {
    "none",           "solid",           "mediumGray",    "darkGray",  "lightGray",
    "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
    "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid",      "lightTrellis",    "gray125",       "gray0625"};
inline constexpr uint8_t kPatternGray125 = 17;

inline constexpr std::array<const char*, 14> kBorderStyles = {"none",
                                                              "thin",
                                                              "medium",
                                                              "dashed",
                                                              "dotted",
                                                              "thick",
                                                              "double",
                                                              "hair",
                                                              "mediumDashed",
                                                              "dashDot",
                                                              "mediumDashDot",
                                                              "dashDotDot",
                                                              "mediumDashDotDot",
                                                              "slantDashDot"};

inline constexpr std::array<const char*, 8> kHorizontal = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
inline constexpr std::array<const char*, 5> kVertical = {"top", "center", "bottom", "justify", "distributed"};
inline constexpr uint8_t kVerticalDefault = 2;

inline constexpr std::array<const char*, 5> kUnderline = {"none", "single", "double", "singleAccounting",
                                                          "doubleAccounting"};
inline constexpr std::array<const char*, 3> kScript = {"baseline", "superscript", "subscript"};

// The index of `name` among `names`; `dflt` when absent or unknown.
inline uint8_t indexOf(const char* name, std::span<const char* const> names, uint8_t dflt) {
  if (!name) return dflt;
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::string_view(name) == names[i]) return uint8_t(i);
  }
  return dflt;
}

// The name of model value `v`; nullptr when out of range.
inline const char* nameOf(uint8_t v, std::span<const char* const> names) {
  return v < names.size() ? names[v] : nullptr;
}

}  // namespace tw::sheet::xlsx_names
