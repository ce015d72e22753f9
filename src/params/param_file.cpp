// Saving a parameter entry into a file: the replacement of an entry of the same name, the
// file written whole under a unique temporary name and renamed, and the entries and scripts of
// an image made in tiles.
#include <cstdio>
#include <string>
#include <vector>

#include "params/param_writer.h"
#include "params/params_private.h"
#include "platform/files.h"

namespace kal {

namespace {

// The text quoted for the POSIX shell, so that no character of a name changes the command.
std::string shell_quoted(std::string_view text) {
  // A single quote can't stand inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. All other characters are literal
  // between single quotes.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A path without a slash gives an empty string, and the slash itself is left out: "maps/a.par"
// gives "maps".
std::string directory_of(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Writes the whole text under a unique name in the target's directory and renames it.
bool replace_with_text(const std::string& path, const std::string& text, bool executable,
                       std::vector<std::string>& messages) {
  // The work file lies in the target's own directory because a rename can't cross file systems.
  WorkFile file;
  if (!file.create_unique(directory_of(path), ".kaleidon-", ".tmp")) {
    messages.push_back("Can't create " + path);
    return false;
  }
  // keep_as runs only after the whole text was written, so a failed write never reaches the
  // target's name; either failure removes the work file.
  if (!file.write_at(0, text.data(), text.size()) || !file.keep_as(path)) {
    file.remove();
    messages.push_back("Can't write " + path);
    return false;
  }
  if (executable) make_executable(path);
  return true;
}

}  // namespace

// Builds the new file text and both scripts in memory first and writes to disk only at the end, so
// a refused question or a bad tiling leaves the disk as it was. input is a copy, which lets the
// tile loop change its fields without the caller seeing it.
ParamSaveStatus save_parameter_file(const ParamSaveRequest& request, ParamWriterInput input,
                                    bool (*confirm)(const std::string& question),
                                    std::vector<std::string>& messages) {
  std::string file = request.file;
  // Only the last path part counts: "a.b/view" becomes "a.b/view.par".
  if (!has_extension(file)) file += ".par";
  const bool tiled = request.tiles_x > 1 || request.tiles_y > 1;
  if (tiled) {
    const std::string problem =
        check_tiling(request.tiles_x, request.tiles_y, request.tile_width, request.tile_height);
    if (!problem.empty()) {
      messages.push_back(problem);
      return ParamSaveStatus::FAILED;
    }
  }

  std::string old_text;
  const bool exists = file_exists(file);
  if (exists) {
    std::vector<uint8_t> bytes;
    // Write permission is tested separately because a rename can replace even a read-only file. An
    // existing file that can't be read must stop the save, or its other entries would be lost.
    if (!file_writable(file) || !read_file(file, bytes)) {
      messages.push_back("Can't write " + file);
      return ParamSaveStatus::FAILED;
    }
    old_text.assign(bytes.begin(), bytes.end());
  }

  // The file's text with the new entries in place.
  std::string text = old_text, script, jobs;
  const Settings& settings = *input.settings;
  // Tile corners go into this copy, so settings.desc keeps the whole view from which every tile is
  // computed.
  Settings tile_settings = settings;
  input.settings = &tile_settings;
  const int columns = tiled ? request.tiles_x : 1, rows = tiled ? request.tiles_y : 1;
  // The base of the tile names ends at the first space; with no space, find gives npos and the
  // whole name is used.
  const std::string base = request.name.substr(0, request.name.find(' '));
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      std::string name = request.name, tile_lines;
      if (tiled) {
        const TileCorners t = tile_corners(settings.desc, request.tiles_x, request.tiles_y,
                                           request.tile_width, request.tile_height, i, j);
        ImageDescription& d = tile_settings.desc;
        d.xmin = t.xmin;
        d.xmax = t.xmax;
        d.ymin = t.ymin;
        d.ymax = t.ymax;
        d.x3rd = t.x3rd;
        d.y3rd = t.y3rd;
        input.x_dots = request.tile_width;
        input.y_dots = request.tile_height;
        // Each tile's corners carry the digits of the double values.
        input.arb_precision = false;
        name = base + "_" + tile_char(i) + tile_char(j);
        tile_lines = "  video=" + request.tile_video_key + " savename=kamig_" + tile_char(i) +
                     tile_char(j) + "\n";
        // File and entry name are quoted as one piece, so a space in either doesn't split the
        // argument.
        const std::string run = "batch=yes overwrite=yes " + shell_quoted("@" + file + "/" + name);
        script += "run " + run + "\n";
        // A line of the jobs file is run on its own, without the script's run function, so it
        // carries its own default for KALEIDON.
        jobs += "\"${KALEIDON:-" + request.program + "}\" " + run + "\n";
      }
      const std::string keywords =
          write_parameter_text(input, request.colours, request.line_length, i, j, &messages);
      const std::string entry =
          entry_text(name, request.comments, request.comments_given, keywords, input.patch_level,
                     request.colours.colours_only, tile_lines);
      // Works on the text left by the previous tile, so the replacements add up in one text.
      EntryReplacement r = replace_entry(text, name, entry);
      if (r.replaced) {
        const std::string question =
            "File already has an entry named " + name +
            (request.makepar_mode ? "... Replacing ..."
                                  : "\nContinue to replace it, Cancel to back out");
        // With makepar_mode the question becomes a mere message and the entry is replaced.
        // Otherwise confirm decides, and a null confirm means replacing without asking. Cancelling
        // at a later tile also drops the earlier ones, as none is on disk yet.
        if (request.makepar_mode)
          messages.push_back(question);
        else if (confirm != nullptr && !confirm(question))
          return ParamSaveStatus::CANCELLED;
      }
      text = std::move(r.text);
    }
  }

  if (tiled) {
    const std::string counts =
        std::to_string(request.tiles_x) + "/" + std::to_string(request.tiles_y);
    const std::string header =
        "#!/bin/sh\n"
        "# Renders the " +
        std::to_string(request.tiles_x * request.tiles_y) + " tiles of " + base +
        " one after the other and joins them into kaleimig.gif;\n"
        "# it stops at the first run that ends with status 2 or more. To render the tiles on\n"
        "# every core (or on several machines) instead:\n"
        "#   parallel < makemig.jobs && kaleidon makemig=" +
        counts +
        "\n"
        "# (KALEIDON names the program to run, in both.)\n"
        "KALEIDON=${KALEIDON:-" +
        shell_quoted(request.program) +
        "}\n"
        "run() {\n"
        "  \"$KALEIDON\" \"$@\"\n"
        "  status=$?\n"
        "  [ \"$status\" -lt 2 ] || { echo \"kaleidon $* ended with status $status\" >&2; exit "
        "\"$status\"; }\n"
        "}\n";
    // The tile lines call the run function defined in the header, so they must follow it, and the
    // joining run comes after the last tile.
    script = header + script + "run makemig=" + counts +
             "\n# gifflat kaleimig.gif gifflat.gif   in case you need it\n";
    const std::string dir = request.work_dir;
    // The scripts are written before the parameter file, so if one of them fails the old parameter
    // file is still untouched.
    if (!replace_with_text(join_path(dir, "makemig.sh"), script, true, messages) ||
        !replace_with_text(join_path(dir, "makemig.jobs"), jobs, false, messages))
      return ParamSaveStatus::FAILED;
  }
  if (!replace_with_text(file, text, false, messages)) return ParamSaveStatus::FAILED;
  return ParamSaveStatus::SAVED;
}

}  // namespace kal
