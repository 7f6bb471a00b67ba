// What the fuzz targets and their seed rules share: a scratch folder per process with the data
// roots pointed into it, files written from an input, and bundles (several files in one input).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A folder of this process below TMPDIR (or /tmp), created on first use; ends in "/".
const std::string& fuzz_scratch();
// Points the data roots at the scratch folder: root 0 (the home) is "<scratch>home/Kelvane/",
// root 1 (KV_HOME) "<scratch>install/". Both are emptied, and the roots and the file index are
// forgotten so the next lookup walks them again. Returns root 1.
const std::string& fuzz_data_roots();
bool fuzz_write_file(const std::string& path, const void* data, size_t size);
// The whole file; empty when it cannot be read.
std::string fuzz_read_file(const std::string& path);
// Removes everything below a folder and keeps the folder.
void fuzz_empty_folder(const std::string& path);

// A bundle is a run of entries, each a slot byte (taken modulo the target's slot count), a
// length of 3 bytes little-endian (cut to what is left of the input) and that many bytes.
// The targets map slots to file names; a later entry for a slot replaces an earlier one.
struct FuzzEntry {
  int slot;
  const uint8_t* data;
  size_t size;
};
std::vector<FuzzEntry> fuzz_unbundle(const uint8_t* data, size_t size, int slot_count);
// Writes each entry as folder + names[slot]; returns how many files were written.
int fuzz_unbundle_files(const uint8_t* data, size_t size, const char* const* names, int name_count,
                        const std::string& folder);
// The seed side: appends one entry.
void fuzz_bundle_add(std::vector<uint8_t>* bundle, int slot, const void* data, size_t size);
