#pragma once

// The transport-mode player: plays the whole sample in time with the host.
class GranularEngine
{
};
