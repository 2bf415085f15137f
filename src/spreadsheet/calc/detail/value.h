// What evaluating a piece of a formula gives, and Excel's rules for turning one kind into another and
// for comparing them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/calc/detail/program.h"

namespace tw::sheet::calc {

enum class Kind : uint8_t { Blank, Number, Text, Boolean, Error, Reference, Array };

struct Array;

struct Value {
  Kind kind = Kind::Blank;
  bool boolean = false;
  ErrorCode error = ErrorCode::Value;
  double number = 0;
  std::string text;
  Ref ref;
  std::shared_ptr<const Array> array;

  static Value num(double v) {
    Value r;
    r.kind = Kind::Number;
    r.number = v;
    return r;
  }
  static Value str(std::string v) {
    Value r;
    r.kind = Kind::Text;
    r.text = std::move(v);
    return r;
  }
  static Value boolean_(bool v) {
    Value r;
    r.kind = Kind::Boolean;
    r.boolean = v;
    return r;
  }
  static Value err(ErrorCode e) {
    Value r;
    r.kind = Kind::Error;
    r.error = e;
    return r;
  }
  static Value range(const Ref& ref) {
    Value r;
    r.kind = Kind::Reference;
    r.ref = ref;
    return r;
  }
  bool isError() const { return kind == Kind::Error; }
};

struct Array {
  uint32_t rows = 0, cols = 0;
  std::vector<Value> values;  // row by row
  const Value& at(uint32_t r, uint32_t c) const { return values[size_t(r) * cols + c]; }
};
Value makeArray(uint32_t rows, uint32_t cols, std::vector<Value> values);

// Excel keeps 15 significant digits where a sum or difference cancels: 0.3-0.2-0.1 is 0.
double approxAdd(double a, double b);
bool approxEqual(double a, double b);
// A result that is no finite number is #NUM!.
Value numberResult(double v);

// Text as arithmetic reads it: "12", " 1,234.5 ", "50%", "$3", "1e3", "2024-01-31", "13:30".
std::optional<double> parseNumberText(std::string_view text, bool date1904);
// A number as a cell under General shows it, which is what text operations see.
std::string numberText(double v);

// Comparison of two plain values (no references): numbers < texts < booleans, texts without case,
// a blank as 0, "" or FALSE by the other side. <0, 0 or >0.
int compareValues(const Value& a, const Value& b);
int compareText(std::string_view a, std::string_view b);
std::string upperText(std::string_view s);
std::string lowerText(std::string_view s);

}  // namespace tw::sheet::calc
