#pragma once
// What start-up makes of one tool's queue file: the engine's first settings, jobs, next id and
// state, and the leftovers of the last run (workers still running, their partial outputs).
// Nothing here rewrites the queue file; the engine's first save does that.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "model/job.h"
#include "model/persisted.h"
#include "model/tool_id.h"
#include "model/tool_settings.h"

namespace keslo {

inline constexpr std::string_view kInterruptedMessage = "Interrupted — will restart";

// Reads "{tool}-queue.json"; none when the file is missing, unreadable, not UTF-8 or not a valid
// queue file. Silent: start-up reports nothing.
std::optional<Persisted> read_queue_file(const std::filesystem::path& path);

// Stored settings over the defaults (defaults when they do not read), normalised; running and
// paused jobs put back in the queue; next id above every job; paused when a queue that was
// running or paused still has queued jobs. Without a stored queue: the defaults, idle, empty.
// Does not touch `in_flight`: see recover_in_flight.
RestoredQueue restore_queue(ToolId tool, const std::optional<Persisted>& stored,
                            unsigned cpu_count = online_cpu_count());

// What start-up deletes for a record: V1's path and the same path with the extension "txt";
// V2's partials in order. Only partial names (output/partial_name.h) are listed: every
// temporary the app writes has one, and the file could otherwise name any folder of the user.
std::vector<std::filesystem::path> partials_to_delete(const InFlight& record);

// Stops a worker left over from the last run and deletes its partial outputs. The recorded pid
// is signalled only while its command line still names a worker script: by now the id may
// belong to another program. Every failure is ignored.
void recover_in_flight(const InFlight& record);

// Does this command line belong to one of our workers?
bool is_worker_command_line(const std::vector<std::string>& argv);

}  // namespace keslo
