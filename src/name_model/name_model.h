#pragma once
// Where the name-finding model lives and whether it is there.
//
// The folder: VRM_NAME_MODEL_DIR when set, else the folder start-up set, else none. Worker
// requests get that value as it stands (even empty). Everything that reads, fills or deletes
// the folder takes it only when it is a real place: an empty value, "/" and the home folder
// count as no folder, so that neither the current folder nor a whole home is ever used or
// deleted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "name_model/build_settings.h"

namespace keslo {

struct NameModelFile {
  std::string_view local_name;   // in the name-model folder
  std::string_view remote_path;  // under the repository path on the hub
  std::uint64_t size;
  std::string sha256;  // 64 lower-case hexadecimal digits; empty when the build has none
};

// The model's two files, in the order of download and checking.
inline const NameModelFile kNameModelFiles[] = {
    {"tokenizer.json", "tokenizer.json", 16'331'948, std::string(kNameModelSha256Tokenizer)},
    {"model_int8.onnx", "onnx/model_int8.onnx", 349'120'924, std::string(kNameModelSha256Model)},
};
inline constexpr std::uint64_t kNameModelTotalBytes = 16'331'948 + 349'120'924;

// The pinned revision of the model's repository; a file's address is the hub's base, this
// path, "/" and the file's remote path.
inline constexpr std::string_view kNameModelRepository =
    "/onnx-community/gliner_multi_pii-v1/resolve/2e0397a7e8a250d76c37122232b3cbde42c8d629";

// Start-up sets the folder once ("name-model" in the data folder); later calls change nothing.
void init_name_model_dir(std::filesystem::path dir);
// The folder cell alone, none before start-up set it.
std::optional<std::filesystem::path> name_model_dir_cell();
// The folder as worker requests name it: the variable unchanged when set, else the cell.
std::optional<std::filesystem::path> resolve_name_model_dir();
// The folder the app checks, downloads into and removes; none for an empty value, "/" and the
// home folder (compared after making them canonical).
std::optional<std::filesystem::path> name_model_folder();
// The download's staging folder: the folder's path, trailing "/" stripped, with its extension
// set to "part" ("models.v2" → "models.part", "name-model" → "name-model.part").
std::filesystem::path name_model_staging(const std::filesystem::path& folder);

// Both files present at their exact sizes (read through links). Only sizes are compared.
bool name_model_installed();

}  // namespace keslo
