#pragma once
// Test fixtures for signatures: keys and signatures made by the minisign CLI in a test's
// folder, and the base64 the app's configuration and manifests carry.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/temp_dir.h"

namespace keslo::testing {

inline std::string encode_base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// Runs a shell command quietly; true when it ends with 0.
inline bool run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A key pair without a password: `{name}.pub` and `{name}.key` in `folder`.
inline bool make_key(const std::filesystem::path& folder, const std::string& name) {
  return run("minisign -G -W -p '" + (folder / (name + ".pub")).string() + "' -s '" +
             (folder / (name + ".key")).string() + "'");
}

// Signs `file` with `{name}.key` from `folder`; returns the .minisig text ("" on failure).
inline std::string sign_file(const std::filesystem::path& folder, const std::string& name,
                             const std::filesystem::path& file, const std::string& comment, bool legacy = false) {
  const std::filesystem::path out = file.string() + ".minisig";
  if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (folder / (name + ".key")).string() +
           "' -m '" + file.string() + "' -x '" + out.string() + "' -t '" + comment + "'")) {
    return "";
  }
  return read_file(out);
}

}  // namespace keslo::testing
