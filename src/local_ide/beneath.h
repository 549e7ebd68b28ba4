// Opening a path beneath a folder descriptor so that nothing on the way can lead out of it, however
// the folders on the path are renamed or replaced by links while it is opened.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace local_ide {

// Opens the plain names `components`, in order, beneath the folder `dir_fd` with open(2) `flags`
// and `mode`; no components open the folder itself. Symbolic links on the way are followed as
// long as they stay beneath the folder. Returns 0 and sets `out`, or an errno value: EXDEV when
// the path leads out of the folder (a link that leads out, or an absolute link), ELOOP for too
// many links, otherwise the system's error for the component that failed.
int open_beneath(int dir_fd, const std::vector<std::string>& components, int flags, mode_t mode,
                 base::UniqueFd& out);

// The two ways of resolving: the kernel's openat2(RESOLVE_BENEATH), taken wherever the kernel has
// it, and a walk of one openat(O_NOFOLLOW) per component for kernels without it. Tests pin one
// of them to check that both confine alike; nothing else should.
enum class Resolution { kKernel, kWalk };
void force_resolution_for_testing(std::optional<Resolution> resolution);

}  // namespace local_ide
