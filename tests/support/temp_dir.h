// A private directory for one test, removed with everything in it when the
// test is done. It is made under TMPDIR (else the system's temporary
// directory); one that cannot be made fails the test before its body runs,
// since a test on a directory that is not there would only mislead.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

class TempDir {
 public:
  // The directory's name is `prefix`, a dot and six random characters. Made
  // with std::filesystem rather than mkdtemp, which Windows lacks; a name
  // already taken is never reused (create_directory says so).
  explicit TempDir(std::string_view prefix = "vyse_test") {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 random(entropy());
    std::uniform_int_distribution<int> pick(0, sizeof Letters - 2);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string name = std::string(prefix) + ".";
      for (int i = 0; i < 6; ++i) name += Letters[pick(random)];
      std::error_code error;
      if (std::filesystem::create_directory(base / name, error)) {
        path_ = (base / name).string();
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        return;
      }
      if (error) throw std::runtime_error("cannot make a directory under " + base.string());
    }
    throw std::runtime_error("cannot make a directory under " + base.string());
  }
  ~TempDir() {
    std::error_code ignored;
    // Windows removes no file that carries the read-only mark.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};
