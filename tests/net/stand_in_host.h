// A stand-in session host on a raw peer's accepted connection, for a member's side: it reads the
// member at a set rate and may relay it a text now and then, and counts the numbered texts and
// the leave it took.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class RawPeer;

struct StandInHost {
    int bytesPerSecond = 0;  // what it reads of the member; 0: nothing
    int relayEveryMs = 0;    // a text to the member this often; 0: none
    int roundEveryMs = 0;    // it reads only this often, what its rate let pile up; 0: every 20 ms
    uint16_t memberId = 0;   // the member's player: its leave is counted, the relays go to it
    int64_t lastMs = 0;      // it serves until this time on the socket clock at most
};

// What the stand-in took of the member: the numbers its texts begin with, in order, whether the
// member's leave came after them (and anything after the leave), and how the connection ended.
struct StandInTaken {
    std::vector<int> numbers;
    bool leave = false;
    bool afterLeave = false;
    bool ended = false;  // it read the end of the connection, or a reset
    bool reset = false;  // the end was a reset (a read or a relay met it)
};

// The frames whole in bytes (as on the wire) into taken; the bytes of a frame not yet whole stay.
void TakeStandInFrames(std::string& bytes, uint16_t memberId, StandInTaken& taken);
// Serves the connection as how says until the member's end of it comes (it then closes as a
// host closes a member that ended), stop is set or how.lastMs passes.
void ServeAsStandIn(RawPeer& host, const StandInHost& how, const std::atomic<bool>& stop, StandInTaken& taken);
