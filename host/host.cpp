/*
 * Appends session tags and builds data-file access from what the Host holds.
 */
#include "host/host.h"

namespace host {

void addSessionTag(Session& session, std::string_view tag) {
    session.sessionTags += ',';
    session.sessionTags += tag;
}

station::StationFiles stationFiles(Host& host) {
    platform::Platform& p = host.platform;
    return station::StationFiles(
        host.config, p.dosPaths(),
        [&p] {
            // Date and time are read at each call, not captured beforehand.
            return station::StationTime{p.dateText(), p.timeText()};
        },
        host.keptFiles);
}

}  // namespace host
