// The trusted comment of a release signature, which binds the signature to one release: the
// signed package is offered only as the version and for the target that the comment names.
//
// The comment is a list of "name:value" fields separated by tabs (minisign's own default comment
// has this shape), e.g.
//   timestamp:1765790000<TAB>file:quevra-desktop_0.2.0_amd64.deb<TAB>version:0.2.0<TAB>target:linux-x86_64
// "version" is the release's version exactly as the manifest writes it and "target" the name of
// the manifest's package entry ("<system>-<arch>"); both must appear once. Other fields are kept
// for people and ignored here.
#pragma once

#include <string>
#include <string_view>

namespace update {

// The comment the release tool writes for `file_name` as `version` of `target`.
std::string release_comment(std::string_view version, std::string_view target,
                            std::string_view file_name, long long timestamp);

// Whether `comment` names exactly this version and target (each field present once).
bool comment_names_release(std::string_view comment, std::string_view version,
                           std::string_view target);

}  // namespace update
