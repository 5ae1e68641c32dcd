#pragma once
// Where the name-finding model lives and whether it is there. The folder is resolved the same
// way by every reader: VRM_NAME_MODEL_DIR when set (used unchanged), else the folder start-up set,
// else none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace keslo {

struct NameModelFile {
  std::string_view local_name;
  std::uint64_t size;
};
// The two files of an installed model, at their exact sizes.
inline constexpr NameModelFile kNameModelFiles[] = {
    {"tokenizer.json", 16'331'948},
    {"model_int8.onnx", 349'120'924},
};

// Start-up sets the folder once ("name-model" in the data folder); later calls change nothing.
void init_name_model_dir(std::filesystem::path dir);
// The folder cell alone, none before start-up set it.
std::optional<std::filesystem::path> name_model_dir_cell();
// The resolved folder, or none.
std::optional<std::filesystem::path> resolve_name_model_dir();

// Both files present at their exact sizes (read through links). Only sizes are compared.
bool name_model_installed();

}  // namespace keslo
