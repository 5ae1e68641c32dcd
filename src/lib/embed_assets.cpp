// Build-time tool: compresses every file of the frontend's build output with Brotli and
// writes a C++ source holding them as a perfect-hash table of byte arrays.
//
//   embed_assets <frontend build output folder> <output .cpp>
//
// It refuses an output folder without "index.html", or whose page names an asset of the
// app's origin that the folder does not hold, so that the table and the page always agree.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/asset_hash.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // as served: "/assets/x.js"
  std::string content_type;
  std::string bytes;
  std::string stored;
};

std::string content_type_of(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

bool is_text(const std::string& type) {
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "image/svg+xml";
}

std::string compress(const std::string& bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// Every src="/..." and href="/..." of the page: the assets it will request.
std::vector<std::string> referenced_paths(const std::string& page) {
  std::vector<std::string> found;
  for (const char* attr : {"src=\"/", "href=\"/"}) {
    const std::string needle = attr;
    for (std::size_t at = page.find(needle); at != std::string::npos; at = page.find(needle, at + 1)) {
      std::size_t start = at + needle.size() - 1;
      std::size_t end = page.find('"', start);
      if (end == std::string::npos) break;
      std::string path = page.substr(start, end - start);
      if (path.rfind("//", 0) != 0) found.push_back(path.substr(0, path.find_first_of("?#")));
    }
  }
  return found;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <frontend build output> <output.cpp>\n");
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<File> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    File f;
    f.path = "/" + fs::relative(it->path(), dist).generic_string();
    f.content_type = content_type_of(it->path());
    std::ifstream in(it->path(), std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    f.stored = compress(f.bytes, is_text(f.content_type));
    if (f.stored.empty() && !f.bytes.empty()) {
      std::fprintf(stderr, "embed_assets: could not compress %s\n", f.path.c_str());
      return 1;
    }
    files.push_back(std::move(f));
  }
  if (ec) {
    std::fprintf(stderr, "embed_assets: cannot read %s: %s\n", dist.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  std::set<std::string> served;
  for (const File& f : files) served.insert(f.path);
  auto page = std::find_if(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; });
  if (page == files.end()) {
    std::fprintf(stderr, "embed_assets: %s has no index.html\n", dist.c_str());
    return 1;
  }
  for (const std::string& ref : referenced_paths(page->bytes)) {
    if (!served.count(ref)) {
      std::fprintf(stderr, "embed_assets: index.html names %s, which the build output lacks\n", ref.c_str());
      return 1;
    }
  }

  // The seed at which every path has a slot of its own.
  const std::size_t n = files.size();
  std::uint32_t seed = 0;
  for (;; ++seed) {
    std::vector<bool> taken(n, false);
    bool clash = false;
    for (const File& f : files) {
      std::size_t slot = keslo::asset_slot(seed, f.path, n);
      if (taken[slot]) {
        clash = true;
        break;
      }
      taken[slot] = true;
    }
    if (!clash) break;
    if (seed > 10000000) {
      std::fprintf(stderr, "embed_assets: no collision-free seed\n");
      return 1;
    }
  }
  std::vector<const File*> slots(n);
  for (const File& f : files) slots[keslo::asset_slot(seed, f.path, n)] = &f;

  std::ostringstream out;
  out << "// Generated by embed_assets from the frontend's build output. Do not edit.\n"
      << "#include \"lib/assets.h\"\n\nnamespace keslo::generated {\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    out << "alignas(16) static const unsigned char kStored" << i << "[] = {";
    const std::string& s = slots[i]->stored;
    for (std::size_t b = 0; b < s.size(); ++b) {
      if (b % 20 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(s[b])) << ',';
    }
    if (s.empty()) out << "0";
    out << "\n};\n";
  }
  out << "\nextern const EmbeddedAsset kAssets[];\nconst EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < n; ++i) {
    out << "    {" << cpp_string(slots[i]->path) << ", " << cpp_string(slots[i]->content_type) << ", "
        << slots[i]->bytes.size() << ", " << slots[i]->stored.size() << ", kStored" << i << "},\n";
  }
  out << "};\nextern const std::size_t kAssetCount;\nconst std::size_t kAssetCount = " << n
      << ";\nextern const std::uint32_t kAssetSeed;\nconst std::uint32_t kAssetSeed = " << seed
      << "u;\n\n}  // namespace keslo::generated\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
