/*
 * Checks which folder the model is looked for in and what counts as an installed model. The tests
 * point VRM_NAME_MODEL_DIR or the start-up cell at folders under a temporary root, fill them with
 * files of chosen sizes and ask name_model_installed. The cell is process-wide and can't be
 * cleared, so the test that expects no folder stands before the one that sets it.
 */
#include "name_model/name_model.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

// Sparse files of the wanted size, so the test writes no real 350 MB.
void make_file(const fs::path& path, std::uintmax_t size) {
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

class NameModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("VRM_NAME_MODEL_DIR"); }
  void TearDown() override { ::unsetenv("VRM_NAME_MODEL_DIR"); }
  testing::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  fs::path root_ = tmp_.path();
};

TEST_F(NameModelTest, InstalledOnlyWithBothFilesAtTheirExactSizes) {
  // Before start-up sets the cell, and without the variable, there is no folder at all.
  EXPECT_FALSE(resolve_name_model_dir().has_value());
  EXPECT_FALSE(name_model_installed());

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool installed;
  } cases[] = {
      {"both exact", [](const fs::path& d) {
         make_file(d / "tokenizer.json", 16'331'948);
         make_file(d / "model_int8.onnx", 349'120'924);
       }, true},
      {"tokenizer only", [](const fs::path& d) { make_file(d / "tokenizer.json", 16'331'948); }, false},
      {"model one byte short", [](const fs::path& d) {
         make_file(d / "tokenizer.json", 16'331'948);
         make_file(d / "model_int8.onnx", 349'120'923);
       }, false},
      {"sizes swapped", [](const fs::path& d) {
         // The sum is right but neither file matches its own row, so comparing totals wouldn't be
         // enough.
         make_file(d / "tokenizer.json", 349'120'924);
         make_file(d / "model_int8.onnx", 16'331'948);
       }, false},
      {"a folder in place of a file", [](const fs::path& d) {
         fs::create_directory(d / "tokenizer.json");
         make_file(d / "model_int8.onnx", 349'120'924);
       }, false},
      {"links to files of the right sizes", [](const fs::path& d) {
         fs::create_directory(d / "real");
         make_file(d / "real" / "t", 16'331'948);
         make_file(d / "real" / "m", 349'120'924);
         fs::create_symlink(d / "real" / "t", d / "tokenizer.json");
         fs::create_symlink(d / "real" / "m", d / "model_int8.onnx");
       }, true},
      {"dangling link", [](const fs::path& d) {
         // stat follows the link and fails, which counts as not installed.
         fs::create_symlink(d / "nowhere", d / "tokenizer.json");
         make_file(d / "model_int8.onnx", 349'120'924);
       }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A folder per case, so that files left by one can't make another pass.
    const fs::path dir = root_ / std::to_string(n++);
    fs::create_directories(dir);
    c.make(dir);
    ::setenv("VRM_NAME_MODEL_DIR", dir.c_str(), 1);
    EXPECT_EQ(name_model_installed(), c.installed) << c.what;
  }
}

TEST_F(NameModelTest, TheVariableWinsOverTheFolderStartUpSet) {
  const fs::path cell = root_ / "name-model";
  fs::create_directories(cell);
  make_file(cell / "tokenizer.json", 16'331'948);
  make_file(cell / "model_int8.onnx", 349'120'924);
  init_name_model_dir(cell);
  init_name_model_dir(root_ / "ignored");  // set once
  EXPECT_EQ(name_model_dir_cell(), cell);
  EXPECT_TRUE(name_model_installed());

  ::setenv("VRM_NAME_MODEL_DIR", (root_ / "empty").c_str(), 1);
  // The cell still holds a complete model, but the variable's folder is the one checked, and no
  // file is there.
  EXPECT_EQ(resolve_name_model_dir(), root_ / "empty");
  EXPECT_FALSE(name_model_installed());
}

}  // namespace
}  // namespace keslo
