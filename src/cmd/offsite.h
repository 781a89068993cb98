// The offsite copy: the archive and its generations directory brought to an rclone remote
// (KESTROVA_OFFSITE=REMOTE:PATH) and verified there. Nothing on the remote is ever deleted,
// and no file there is ever a partial upload under an archive's own name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// "offsite ARCHIVE" (a DOS path with its extension): copies what the remote lacks or holds
// in another size or time, checks what it sent by hash, then gives it its name there.
// "offsite list ARCHIVE" lists what the remote holds of them, "offsite check ARCHIVE" has
// the archiver's tester read each archive there. The exit status to pass on.
int RunOffsite(const std::vector<std::string>& args, bool dryRun);

// False when Value cannot be given to rclone as a remote: not REMOTE:PATH with the name
// of a configured remote (a connection string with parameters could carry a password).
bool IsOffsiteRemote(std::string_view value);

// Whether File, a generation in the generations directory Generations (a host path),
// was found whole on the remote by the last offsite copy: the same name, size and
// modification time. True when KESTROVA_OFFSITE is not set: there is no remote to wait for.
bool VerifiedOnRemote(const std::string& generations, const std::string& file);

}  // namespace cmd
