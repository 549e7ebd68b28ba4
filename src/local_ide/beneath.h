// Opening a path beneath a folder descriptor so that nothing on the way can lead out of it, however
// the folders on the path are renamed or replaced by links while it is opened.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace local_ide {

// Opens the plain names `components`, in order, beneath the folder `dir_fd` with open(2) `flags`
// and `mode`; no components open the folder itself. Symbolic links on the way are followed as
// long as they stay beneath the folder. A failure's message is the system error
// (base::os_error_text), so each caller puts it into its own sentence; its kind is kEscapesRoot
// when the path leads out of the folder (a link that leads out, or an absolute link), kNotFound
// for a missing name, kNotAFolder for a name on the way that is no folder, kSpecialFile for what
// cannot be opened as a file (ENXIO: a socket, a FIFO without a reader to write to, a device
// without its driver), otherwise kOther (ELOOP's text for too many links).
base::Result<base::UniqueFd> open_beneath(int dir_fd, const std::vector<std::string>& components,
                                          int flags, mode_t mode);

// The text of the symbolic link `name` in the folder `dir_fd`. A failure's message is the system
// error; its kind is kNotALink when the name is no link (or no longer one).
base::Result<std::string> read_link(int dir_fd, const std::string& name);

// The two ways of resolving: the kernel's openat2(RESOLVE_BENEATH), taken wherever the kernel has
// it, and a walk of one openat(O_NOFOLLOW) per component for kernels without it. Tests pin one
// of them to check that both confine alike; nothing else should.
enum class Resolution { kKernel, kWalk };
void force_resolution_for_testing(std::optional<Resolution> resolution);

}  // namespace local_ide
