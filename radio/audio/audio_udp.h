// Audio as UDP datagrams of 16-bit signed little-endian mono samples, the
// form software TNCs and SDR programs exchange (Direwolf's "udp:PORT").
//
//   std::string why;
//   auto in = radio::open_udp_source("7355", 48000, &why);        // loopback
//   auto in6 = radio::open_udp_source("[::]:7355", 48000, &why);   // every interface
//   auto out = radio::open_udp_sink("127.0.0.1:7356", 48000, &why);
//
// A sink streams as a sound card plays: a datagram every 20 ms, silence
// while the station sends nothing, its own samples when it does.
//
// A source's wake descriptor is readable once 100 ms of samples wait
// (audio_wake_samples): each pass of the PC takes what has arrived.
//
// A source's datagrams form one byte stream: a datagram of odd length
// leaves its last byte to pair with the next datagram's first, as a reader
// of the stream does. The rate is the one asked for (datagrams carry none).
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "radio/audio/audio_endpoint.h"

namespace radio {

// "PORT" listens on the loopback addresses 127.0.0.1 and ::1 only;
// "ADDR:PORT" (IPv4, or IPv6 in brackets: "[::]:7355") on that address.
std::unique_ptr<AudioSource> open_udp_source(std::string_view where, int rate, std::string* error);
// "HOST:PORT": a name, an IPv4 address, or an IPv6 address in brackets.
std::unique_ptr<AudioSink> open_udp_sink(std::string_view where, int rate, std::string* error);

// Samples in each datagram a sink sends: 20 ms of audio.
inline std::size_t udp_samples_per_datagram(int rate) { return rate >= 50 ? static_cast<std::size_t>(rate / 50) : 1; }

}  // namespace radio
