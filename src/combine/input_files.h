// Which files go into the list of inputs: the extension rule and the folder search, shared by the
// window and the command-line tool.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tw::combine {

// True when the lower-cased extension of the name's last path element (from its last dot) is ".csv",
// ".xls" or ".xlsx". Only the name is examined.
bool Destekleniyormu(std::string_view dosyaadi);

using AddFile = std::function<void(const std::string& path)>;

// Orders names as people read them: letters without regard to ASCII case, digit runs by their value
// (file2 before file10), and names that read the same by their bytes. <0, 0 or >0.
int NameOrder(std::string_view a, std::string_view b);

// Calls `add` for every supported file of `dir_name`, in name order (NameOrder), hidden
// files included. With `include_subfolders` a subfolder is searched where it is met, at every level; a
// folder reached again through a link is not searched twice, so link loops end. A folder that cannot be
// listed adds nothing. Entries that are neither files nor folders (pipes, sockets, devices) are passed
// over, as reading them could block for ever.
void AddAllFilesInDir(const std::string& dir_name, bool include_subfolders, const AddFile& add);

// One dropped or named path: an existing folder (or link to one) is searched as above, a supported
// name is added, anything else is ignored.
void AddDroppedPath(const std::string& path, bool include_subfolders, const AddFile& add);

}  // namespace tw::combine
