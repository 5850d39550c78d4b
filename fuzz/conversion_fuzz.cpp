// The whole conversion behind the entity-file reader: the input is the entity
// file of one part job, optionally after a line of fix-up option words
// ("heal_data v5_fixup", "write_animations", or annotation words such as
// "write_stroked_pmi pmi_flat_to_screen", then a line "@@@@"). It is read
// into the block (what a partial read leaves too, as the program writes
// it), its annotations checked and stroked as the words ask (both markup
// writers run), and handed to the entity-to-viewer writer (fix-up, heal pass, geometry,
// tessellation) with shapes,
// analytic output, mass properties and tessellation on, the shapes are
// written and the job is completed (output generation of the structure file),
// all into a scratch output directory. Nothing may crash, overrun or be
// written outside that directory, nor tens of megabytes written from a small
// input; hangs are caught by libFuzzer's -timeout.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "gco.h"
#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"
#include "rk_annotation.h"
#include "rk_repair.h"
#include "rk_shell.h"
#include "rk_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The job's output directory: everything the conversion writes goes there.
std::string output_directory() { return fuzz::path("out"); }

// The adapter's recipe: every shape output the conversion can make.
void write_recipe() {
  std::filesystem::create_directories(fuzz::path("recipe"));
  fuzz::write("recipe/fuzzconversion.qxr",
              "file=fuzzconversion-qxr\nver=5\n"
              "adapter/outPath=" +
                  output_directory() +
                  "\n"
                  "adapter/outputAssembly=1\n"
                  "adapter/outputShape=1\n"
                  "adapter/outputAnalytical=1\n"
                  "adapter/outputTessellation=1\n"
                  "adapter/outputMassProps=1\n"
                  "adapter/outputAuthorState=1\n"
                  "adapter/outputAnnotPlanar=1\n"
                  "adapter/outputAnnotFloat=1\n");
  setenv("QXLENS_FUZZCONVERSION_RECIPE", fuzz::path("recipe").c_str(), 1);
}

// The option words an input may begin with (a line of them, then "@@@@"):
// the heal pass, every road of the fix-up, the motion files, and the
// annotation passes and writers. Other words are left out, so that no input
// names files or changes what the harness relies on.
bool annotation_word(const std::string &word) {
  for (const char *allowed :
       {"write_pmi", "write_stroked_pmi", "write_non_stroked_pmi", "pp_pmi", "stroke_pmi",
        "stroke_all_pmi", "pmi_in_view_flip", "pmi_flat_to_screen", "stroke_debug"})
    if (word == allowed) return true;
  return false;
}

bool fix_up_word(const std::string &word) {
  for (const char *allowed :
       {"heal_data", "fixup", "no_fixup", "v5_face_fixup", "v5_fixup", "write_animations"})
    if (word == allowed) return true;
  return annotation_word(word);
}

// The translator's per-job settings, as the option words of a part job with
// mass properties and the input's words leave them; an input without
// annotation words has its annotations written ("write_pmi
// pmi_flat_to_screen", and "pmi_in_view_flip" for inputs of odd size).
void reset_job_settings(const std::string &options, size_t size) {
  reset_translator_options();
  std::vector<std::string> words = {"fuzzconversion", "part.CATPart", "out"};
  std::istringstream in(options);
  bool annotations = false;
  for (std::string word; in >> word && words.size() < 16;)
    if (fix_up_word(word)) {
      words.push_back(word);
      annotations = annotations || annotation_word(word);
    }
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  char mask[64] = "";
  if (words.size() > 3)
    parse_translator_options(static_cast<int>(argv.size()), argv.data(), mask, sizeof mask);
  writer_options.write_mass_props = 1;
  writer_options.mass_property_data = 1;
  if (!annotations) {
    writer_options.write_pmi = 1;
    writer_options.pmi_flat_to_screen = 1;
    writer_options.pmi_in_view_flip = static_cast<int>(size & 1);
  }
  writer_options.process_comp_id = 0;
  write_error_state = 0;
  confirm_state = 0;
  root_file_type = current_file_type = 1;
  model_unit_factor = 1.0;
  general_options.unit_factor = 1.0;
}

// One job: the block through the writer, its shapes written, then the frame's
// completion with output generation (which frees the object).
void convert(const std::string &entity_file) {
  kvfFile *file = kvfFileInit(nullptr, fuzz::path("part.CATPart").c_str(), nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  if (!file) fuzz::fail("the output-file object cannot be made");
  gco_block block{};
  block.source_code = 98;
  // As the program does, what a partial read leaves is written too.
  const int read = read_gco_file(entity_file.c_str(), &block);
  int code = -1;
  if (block.count > 0) {
    stroke_pmi_block(&block, nullptr);
    const char *output = file->sources ? file->sources->outputName : nullptr;
    code = put_gco_block_qx(file, output, &block, 0);
    set_writer_block(nullptr);
  }
  if (block.slots) free_gco_block(&block);
  if (code == 0 && kvconWriteAllShapes(file) != 0) code = -7;
  if (read < 0) code = -6;
  kvconJobComplete(code == 0 ? 1 : 0, file, nullptr, 1);
}

// The bytes the job left in its output directory.
uintmax_t output_size() {
  uintmax_t total = 0;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(output_directory(), error))
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The conversion's lines go to standard output; the fuzzer's own stay readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  unsetenv("QXLENS_HOME"); // no viewer tools: no thumbnails or post-processes
  unsetenv("RK_INST");
  fuzz::start(nullptr);
  kvconInitReentrant("fuzzconversion", "", "", nullptr);
  rk_repair_install_kernel_calls();
  rk_annotation_install_writer_calls();
  quiet_switch = 1;
  screen_print_switch = 0;
  write_recipe();
  fuzz::write("part.CATPart", "part\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Option words, then the entity file; without the separator, all of it is
  // the entity file, converted with the default fix-up.
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string separator = "\n@@@@\n";
  const size_t cut = text.find(separator);
  const std::string options = cut == std::string::npos ? "" : text.substr(0, cut);
  const std::string entities =
      cut == std::string::npos ? text : text.substr(cut + separator.size());
  const std::string in =
      fuzz::input("in.vwr", reinterpret_cast<const uint8_t *>(entities.data()), entities.size());
  std::filesystem::create_directories(output_directory());
  {
    fuzz::Sandbox guard(output_directory(), true);
    reset_job_settings(options, size);
    convert(in);
  }
  // An input of a few kilobytes has no business writing tens of megabytes (a
  // sweep of a million radians once did).
  if (output_size() > (uintmax_t{32} << 20))
    fuzz::fail("the conversion wrote " + std::to_string(output_size()) + " bytes from " +
               std::to_string(size));
  std::error_code error;
  std::filesystem::remove_all(output_directory(), error);
  kpgErrorClearLast();
  return 0;
}
