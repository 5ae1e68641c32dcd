/*
 * Turns an update record into the JSON for the page, without the package's address and signature.
 * Keys come out in the order they are assigned here.
 */
#include "updater/update_info.h"

#include "model/unicode.h"

namespace keslo {

nlohmann::ordered_json update_info(const UpdateRecord& record) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["version"] = record.version;
  info["currentVersion"] = record.current_version;
  info["notes"] = record.notes && !is_blank(*record.notes) ? nlohmann::ordered_json(*record.notes)
                                                           : nlohmann::ordered_json();
  return info;
}

}  // namespace keslo
