/*
 * Constructs and destroys the session.
 */
#include "engine/RecoverySession.h"

namespace vexlo {

// Held by reference, so ui must outlive the session.
RecoverySession::RecoverySession(UserInterface& ui) : ui_(ui) {}

RecoverySession::~RecoverySession() = default;

} // namespace vexlo
