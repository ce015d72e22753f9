// Taking the snapshot a save writes from the program's state, and the program's save of its
// current image. files/save_snapshot.cpp is the one file of the writer that reads that state.
#pragma once
#include "core/image_description.h"
#include "files/gif_writer.h"

namespace kal {

// The current image as a save writes it: the pixels of the frame buffer (and the potential
// store's second bytes for a potential file), the palette, the image description, the
// calculation's state and resume data, the video mode in use, what the formula uses, the
// blocks of other owners, the save settings, and the keyboard check that stops a save.
SaveSnapshot take_save_snapshot();

// The program's save: a snapshot of the current image saved under `name` (the save_name
// buffer), which is advanced to name the next file. A batch run discards waiting keys first,
// and an interrupted save in a batch run sets batch state 3. 0 when saved; -1 when the file
// could not be written or created, the disk was full or the save was interrupted (the
// message has been shown).
int save_current_image(FileName& name);

}  // namespace kal
