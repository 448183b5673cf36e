// tizo-prx: makes the console's module file from the linked ELF of the
// console's build, and reads, checks and compares module files.
//
//   tizo-prx make tizo.elf tizo.prx   the module file (written whole or not at all)
//   tizo-prx inspect tizo.prx         record, segments, sizes, exports, imports, relocations
//   tizo-prx check tizo.prx           the checks of hostio/prx/module_checks.h
//   tizo-prx stubs imports.S          the import stubs of platform/imports.h, as assembly
//   tizo-prx diff a.prx b.prx         whether two module files are the same bytes
//
// Exit status: 0 done (and every check passed, the files the same), 1 a check
// failed or the files differ, 2 a bad command line or an input that is not a
// module file of the kind needed (one line on stderr names the file and what
// is wrong).
#include <CLI/CLI.hpp>
#include <elf.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/import_stubs.h"
#include "hostio/prx/module_checks.h"
#include "hostio/prx/module_inspect.h"
#include "hostio/prx/module_reader.h"
#include "hostio/prx/module_writer.h"
#include "plugin/module_entry.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  tizo::Result<std::vector<uint8_t>> bytes = tizo::prx::read_file_bytes(path);
  if (!bytes.ok()) {
    std::cerr << "tizo-prx: " << path << ": " << bytes.error << "\n";
    return std::nullopt;
  }
  return std::move(*bytes.value);
}

// Writes next to the destination and renames it into place, so a failed
// write leaves whatever was there before.
bool write_file(const std::string& path, const void* data, std::size_t bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes)) || !out.flush()) {
      std::cerr << "tizo-prx: " << path << ": cannot be written\n";
      std::filesystem::remove(temporary);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::cerr << "tizo-prx: " << path << ": " << error.message() << "\n";
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

std::optional<tizo::prx::Module> read_module_file(const std::string& path) {
  const auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  tizo::Result<tizo::prx::Module> result = tizo::prx::read_module(*bytes);
  if (!result.ok()) {
    std::cerr << "tizo-prx: " << path << ": " << result.error << "\n";
    return std::nullopt;
  }
  return std::move(result.value);
}

int make(const std::string& elf_path, const std::string& prx_path) {
  const auto elf = read_file(elf_path);
  if (!elf) return kExitBadInput;
  const tizo::Result<std::vector<uint8_t>> result = tizo::prx::write_module(*elf);
  if (!result.ok()) {
    std::cerr << "tizo-prx: " << elf_path << ": " << result.error << "\n";
    return kExitBadInput;
  }
  return write_file(prx_path, result.value->data(), result.value->size()) ? kExitOk : kExitBadInput;
}

int inspect(const std::string& path) {
  const auto module = read_module_file(path);
  if (!module) return kExitBadInput;
  std::cout << tizo::prx::describe_module(*module);
  return kExitOk;
}

int check(const std::string& path) {
  const auto module = read_module_file(path);
  if (!module) return kExitBadInput;
  const tizo::prx::ExpectedRecord expected{kModuleName, kModuleAttribute, kModuleVersionMajor, kModuleVersionMinor};
  int status = kExitOk;
  for (const auto& report : tizo::prx::check_module(*module, expected)) {
    if (report.failures.empty()) {
      std::cout << "ok      " << report.name << ": " << report.summary << "\n";
      continue;
    }
    status = kExitFailed;
    for (const auto& failure : report.failures) std::cout << "FAILED  " << report.name << ": " << failure << "\n";
  }
  return status;
}

int stubs(const std::string& path) {
  const std::string assembly = tizo::prx::import_stubs_assembly();
  return write_file(path, assembly.data(), assembly.size()) ? kExitOk : kExitBadInput;
}

// Says where two module files first differ: the byte and, when the first
// names one, its section.
int diff(const std::string& a_path, const std::string& b_path) {
  const auto a = read_file(a_path);
  const auto b = read_file(b_path);
  if (!a || !b) return kExitBadInput;
  if (*a == *b) {
    std::cout << a_path << " and " << b_path << " are the same " << a->size() << " bytes\n";
    return kExitOk;
  }
  std::size_t first = 0;
  while (first < a->size() && first < b->size() && (*a)[first] == (*b)[first]) ++first;
  std::string where;
  if (const auto module = tizo::prx::read_module(*a).value) {
    for (const auto& section : module->sections) {
      if (section.type != SHT_NOBITS && first >= section.offset && first - section.offset < section.bytes) {
        where = " (in " + section.name + ")";
      }
    }
  }
  std::cout << a_path << " (" << a->size() << " bytes) and " << b_path << " (" << b->size()
            << " bytes) first differ at byte " << first << where << "\n";
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App program("tizo-prx: makes, reads and checks the console's module file", "tizo-prx");
  program.require_subcommand(1);
  std::string first;
  std::string second;
  int status = kExitBadInput;

  auto* make_command = program.add_subcommand("make", "the module file from the console build's linked ELF");
  make_command->add_option("elf", first, "the linked ELF (ld -q)")->required();
  make_command->add_option("prx", second, "the module file to write")->required();
  make_command->callback([&] { status = make(first, second); });

  auto* inspect_command = program.add_subcommand("inspect", "what a module file holds");
  inspect_command->add_option("prx", first, "the module file")->required();
  inspect_command->callback([&] { status = inspect(first); });

  auto* check_command = program.add_subcommand("check", "the checks a module must pass before it goes on a console");
  check_command->add_option("prx", first, "the module file")->required();
  check_command->callback([&] { status = check(first); });

  auto* stubs_command = program.add_subcommand("stubs", "the import stubs of every platform call, as assembly");
  stubs_command->add_option("out", first, "the assembly file to write")->required();
  stubs_command->callback([&] { status = stubs(first); });

  auto* diff_command = program.add_subcommand("diff", "whether two module files are the same bytes");
  diff_command->add_option("a", first, "one module file")->required();
  diff_command->add_option("b", second, "the other")->required();
  diff_command->callback([&] { status = diff(first, second); });

  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return program.exit(e) == 0 ? kExitOk : kExitBadInput;
  }
  return status;
}
