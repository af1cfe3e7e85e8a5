// The test mail of the mail settings: sent on a thread of its own under a progress window with
// Cancel, so the window stays alive however long the mail server takes, and its outcome shown.
#pragma once

#include <string>

class ArchiveProfile;

// Sends the test mail with the profile's server, recipient and sender and the body, then says in
// a box that it was sent or why not; a cancelled send says nothing. No thread outlives the call.
void VelsumSendTestMail(const ArchiveProfile& profile, const std::string& body);
