// Real files for tests: a fresh temporary folder, small text files in it, and what an independent
// reader (python3-openpyxl) finds in a workbook.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw::testing {

namespace fs = std::filesystem;

// Owns one folder for the length of a test: the constructor creates it, the destructor deletes it
// with all its contents. Copying is deleted because two objects with the same path would both
// remove it, the first while the other still uses it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six trailing X characters in place with a unique ending, so it needs
    // a writable string and not a constant.
    std::string templ = (fs::temp_directory_path() / "tw-test-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // The overload taking an error code reports failure without throwing. A destructor is noexcept
    // by default, so an exception leaving it here would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // The stream is a temporary destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before the path is returned. Binary mode keeps line endings as given. An
  // existing file of that name is replaced, and folders inside `name` are not created.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  // Lists the top level without descending, and a subfolder's name counts as an entry. The sort is
  // needed because directory_iterator promises no order, while tests compare the result with a
  // fixed list.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Returns the bytes unchanged, line endings included. A file that cannot be opened gives an empty
// string, the same result as an empty file.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command and returns its standard output; `status` receives the exit status.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  // popen hands the text to the shell, so arguments with spaces or quotes must go through
  // shellQuote() first. Standard error is not captured; it goes where the test program's own does.
  FILE* p = popen(command.c_str(), "r");
  // Here `status` is left untouched, so a caller that wants to notice this case sets it to a
  // failing value beforehand, as haveOpenpyxl() does with -1.
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose comes after reading to the end of the output: it waits for the command to finish, and a
  // command still writing into a full pipe could not.
  int rc = pclose(p);
  // pclose returns a wait status, not the exit code itself. A command ending with `exit 3` gives
  // 3; one killed by a signal has no exit code and gives -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Wraps `s` in single quotes, where the shell takes each character literally. A single quote
// cannot stand inside them, so it closes the quotes, adds an escaped quote and opens them again:
// it's becomes 'it'\''s'. An empty string becomes '', which still counts as one argument.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// haveOpenpyxl() and runPython() must start the same interpreter, since a module installed for one
// Python may be absent from another.
inline constexpr const char* kPython = "/usr/bin/python3";

inline bool haveOpenpyxl() {
  // A function-local static is initialised once, so the interpreter is started for this check on
  // the first call and later calls reuse the answer.
  static const bool have = [] {
    int status = -1;
    // The exit status alone decides: Python ends with a non-zero status when an import fails. Its
    // traceback is discarded to keep the test output readable.
    runCommand(std::string(kPython) + " -c 'import openpyxl' 2>/dev/null", &status);
    return status == 0;
  }();
  return have;
}

// Runs a python script (given as text) with `args`; returns its standard output.
inline std::string runPython(const TempDir& dir, const std::string& script,
                             const std::vector<std::string>& args, int* status = nullptr) {
  // The script has a fixed name in `dir`, so two runs in the same folder must not overlap, and a
  // test's own file called script.py would be overwritten. It is removed after the run so that
  // entries() does not list it.
  const std::string path = dir.write("script.py", script);
  std::string command = std::string(kPython) + " " + shellQuote(path);
  // The arguments reach the script as sys.argv[1] onwards. Quoting each one keeps paths with
  // spaces and JSON text in one piece.
  for (const std::string& a : args) command += " " + shellQuote(a);
  std::string out = runCommand(command, status);
  fs::remove(path);
  return out;
}

// Every cell of every sheet as openpyxl reads it: "# Sheet" lines, then "A2 n 3 General" lines
// (type n number, s text, b boolean, d date, f formula, e error; "bold" at the end when the cell's font
// is bold). Opened from a file object, so
// that the name's extension does not matter.
inline std::vector<std::string> readWithOpenpyxl(const TempDir& dir, const std::string& workbook) {
  // Cells without a value are skipped. Whole floats are printed as integers, so 3.0 gives 3 while
  // 2.5 stays 2.5, and booleans become TRUE or FALSE. The workbook is loaded without data_only, so
  // a formula cell shows its formula and not its cached result.
  static const char* script = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(open(sys.argv[1], 'rb'))
for ws in wb.worksheets:
    print('#', ws.title)
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, bool):
                v = 'TRUE' if v else 'FALSE'
            elif isinstance(v, float) and v.is_integer():
                v = int(v)
            print(c.coordinate, c.data_type, v, c.number_format, *(['bold'] if c.font.b else []))
)PY";
  // The exit status is not asked for, so a script that fails before printing gives an empty list.
  // A text cell containing a line break spreads over several entries.
  std::istringstream out(runPython(dir, script, {workbook}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Writes a small XLSX package by hand (openpyxl cannot store cached formula results). `sheets` is
// JSON: [{"name": "A", "cells": [["C5", 1.5, "0.00", "A1*2"], ["D5", "text"], ...]}, ...]; a cell
// is [address, value, number format or null, formula or null, bold].
inline std::string makeXlsx(const TempDir& dir, const std::string& name, const std::string& sheets) {
  // style() numbers each distinct pair of format and bold from 1 and leaves 0 for the plain style.
  // With "0.00" first and bold "0.00" next, the cells get s=1 and s=2, with number formats 164 and
  // 165. styles.xml must be built after the sheets, when the pairs are all known. Booleans are
  // tested before numbers because Python's bool is a kind of int. Texts are stored inline, so the
  // package needs no shared string table.
  static const char* script = R"PY(
import sys, json, zipfile, re
from xml.sax.saxutils import escape
out, sheets = sys.argv[1], json.loads(sys.argv[2])
xfs = []
def style(code, bold):
    if code is None and not bold: return 0
    if (code, bold) not in xfs: xfs.append((code, bold))
    return xfs.index((code, bold)) + 1
parts = {}
for i, sh in enumerate(sheets, 1):
    rows = {}
    for cell in sh['cells']:
        ref, value = cell[0], cell[1]
        code = cell[2] if len(cell) > 2 else None
        formula = cell[3] if len(cell) > 3 else None
        bold = bool(cell[4]) if len(cell) > 4 else False
        r = int(re.sub('[A-Z]', '', ref))
        f = '<f>%s</f>' % escape(formula) if formula else ''
        if isinstance(value, bool):
            x = '<c r="%s" t="b" s="%d">%s<v>%d</v></c>' % (ref, style(code, bold), f, value)
        elif isinstance(value, (int, float)):
            x = '<c r="%s" s="%d">%s<v>%r</v></c>' % (ref, style(code, bold), f, value)
        else:
            x = '<c r="%s" t="inlineStr" s="%d"><is><t>%s</t></is></c>' % (ref, style(code, bold), escape(value))
        rows.setdefault(r, []).append(x)
    data = ''.join('<row r="%d">%s</row>' % (r, ''.join(cs)) for r, cs in sorted(rows.items()))
    parts['xl/worksheets/sheet%d.xml' % i] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>' % data)
n = len(sheets)
ns = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
parts['[Content_Types].xml'] = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    + ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % i for i in range(1, n + 1))
    + '</Types>')
parts['_rels/.rels'] = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % ns)
parts['xl/workbook.xml'] = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s"><sheets>' % ns
    + ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(sh['name']), i, i) for i, sh in enumerate(sheets, 1))
    + '</sheets></workbook>')
parts['xl/_rels/workbook.xml.rels'] = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    + ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, ns, i) for i in range(1, n + 1))
    + '<Relationship Id="rId%d" Type="%s/styles" Target="styles.xml"/></Relationships>' % (n + 1, ns))
parts['xl/styles.xml'] = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<numFmts count="%d">%s</numFmts>' % (len(xfs), ''.join('<numFmt numFmtId="%d" formatCode="%s"/>' % (164 + i, escape(c or 'General', {'"': '&quot;'})) for i, (c, b) in enumerate(xfs)))
    + '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="%d"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>%s</cellXfs>' % (len(xfs) + 1,
        ''.join('<xf numFmtId="%d" fontId="%d" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>' % (164 + i, int(b)) for i, (c, b) in enumerate(xfs)))
    + '</styleSheet>')
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for k, v in parts.items():
        z.writestr(k, v)
)PY";
  const std::string path = dir.file(name);
  // The JSON travels as a command-line argument, so its double quotes depend on the quoting in
  // runPython().
  runPython(dir, script, {path, sheets});
  return path;
}

}  // namespace tw::testing
