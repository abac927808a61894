#pragma once
// The server reads submissions through the record's one shared definition;
// these names keep the server's own code in its namespace.

#include "protocol/score_record.h"

namespace swirl::server {

using protocol::findRecordValue;
using protocol::kMaxRecordBytes;
using protocol::parseScoreRecord;
using protocol::ScoreRecord;

}  // namespace swirl::server
