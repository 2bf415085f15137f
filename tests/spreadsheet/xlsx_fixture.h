// Small XLSX packages built in a test from XML written by hand, so that each shows one thing.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tw::test {

// Writes `parts` (name -> content) as a zip file at `path`.
inline void writeZip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : parts) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Writes a zip whose single entry holds `packed` as it stands: raw deflate data (method 8) that claims
// to inflate to `size` bytes. For packages libzip would not write, such as a bomb.
inline void writeRawZip(const std::filesystem::path& path, const std::string& name, const std::string& packed,
                        uint32_t size, uint32_t crc = 0) {
  auto u16 = [](std::string& o, uint16_t v) { o += char(v & 0xFF), o += char(v >> 8); };
  auto u32 = [&](std::string& o, uint32_t v) { u16(o, uint16_t(v & 0xFFFF)), u16(o, uint16_t(v >> 16)); };
  std::string local, central, end;
  u32(local, 0x04034b50), u16(local, 20), u16(local, 0), u16(local, 8), u32(local, 0), u32(local, crc);
  u32(local, uint32_t(packed.size())), u32(local, size), u16(local, uint16_t(name.size())), u16(local, 0);
  local += name;
  u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 8);
  u32(central, 0), u32(central, crc), u32(central, uint32_t(packed.size())), u32(central, size);
  u16(central, uint16_t(name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
  u32(central, 0), u32(central, 0);
  central += name;
  u32(end, 0x06054b50), u16(end, 0), u16(end, 0), u16(end, 1), u16(end, 1),
      u32(end, uint32_t(central.size()));
  u32(end, uint32_t(local.size() + packed.size())), u16(end, 0);
  std::ofstream f(path, std::ios::binary);
  f << local << packed << central << end;
}

inline const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A package with one worksheet per entry of `sheets` (name -> the XML inside <worksheet>), plus
// optional styles and shared strings (the XML inside their root elements). Parts may be added or
// replaced through `extra`.
inline std::map<std::string, std::string> package(const std::map<std::string, std::string>& sheets,
                                                  const std::string& sharedStrings = "",
                                                  const std::string& styles = "",
                                                  const std::string& workbookPr = "") {
  std::map<std::string, std::string> p;
  p["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  p["_rels/.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
      std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                   kRelNs + "\">" + workbookPr + "<sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\">";
  int n = 0;
  for (const auto& [name, xml] : sheets) {
    std::string id = std::to_string(++n);
    wb += "<sheet name=\"" + name + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    rels += "<Relationship Id=\"rId" + id + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet" +
            id + ".xml\"/>";
    p["xl/worksheets/sheet" + id + ".xml"] = "<?xml version=\"1.0\"?><worksheet xmlns=\"" +
                                             std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\">" + xml +
                                             "</worksheet>";
  }
  if (!sharedStrings.empty()) {
    rels += "<Relationship Id=\"rSst\" Type=\"" + std::string(kRelNs) +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    p["xl/sharedStrings.xml"] = "<sst xmlns=\"" + std::string(kMainNs) + "\">" + sharedStrings + "</sst>";
  }
  if (!styles.empty()) {
    rels += "<Relationship Id=\"rSty\" Type=\"" + std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>";
    p["xl/styles.xml"] = "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">" + styles + "</styleSheet>";
  }
  p["xl/workbook.xml"] = wb + "</sheets></workbook>";
  p["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  return p;
}

}  // namespace tw::test
