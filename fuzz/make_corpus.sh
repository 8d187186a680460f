#!/bin/sh
# Writes the seed corpus of every fuzz target into fuzz/corpus/TARGET/,
# from the example configuration and the kinds of input the tests use.
set -eu
cd "$(dirname "$0")"
seed() {  # seed TARGET NAME TEXT (printf format)
  mkdir -p "corpus/$1"
  printf -- "$3" > "corpus/$1/$2"
}
mkdir -p corpus/config
cp ../VEK.CFG corpus/config/example
seed config keywords 'mycall N0CALL-5\ntxdelay 300\npthresh 40\nfrack 5\nretry 7\nmaxframe 7\npaclen 128\ncapture 4096\nbeacon 10\nclockskew 1\n'
seed config texts 'ctext Welcome\nctext Second line\nbtext CQ CQ\nbaddr CQ via RELAY,WIDE2-2\n'
seed config ports 'pttport 0x378 2 0\ntxport 888,1\ncdport 0x3fe 0x80 1\nrxport 0x379 8\ninit 0x37a 0\n'
seed config macros 'define f1 ^[c\\r\ndefine f10 ~~^^text~\n'
seed config crlf 'mycall AB1CD\r\n# comment\r\n\r\nnormal 7\r\n'
seed macro alt '^[c\\r'
seed macro tilde '~~^^~'
seed macro plain 'hello there\\r'
seed path plain 'N0CALL'
seed path ssid 'N0CALL-15'
seed path via 'DEST via DIGI1,DIGI2-3 DIGI3'
seed path six 'D v A,B,C,E,F,G'
seed path hyphen '-5'
seed key_decode letters 'abc 123\r'
seed key_decode alt '\033c\033x'
seed key_decode fkeys '\033OP\033[15~\033[21~'
seed key_decode cursor '\033[A\033[B\033[5~\033[H'
seed key_decode utf8 '\342\224\214\303\251'
# Frames as the air brings them (address field, control, PID, info): a UI
# frame, SABM, an I frame with a command, an RR response, a NET/ROM NODES
# broadcast, a SABM through a digipeater. Computed once with the tests'
# AX.25 and FCS rules.
UI='\206\242\100\100\100\100\340\244\212\232\236\250\212\141\003\360hello'
UI_FCS="$UI"'\270\071'
SABM='\234\140\206\202\230\230\340\244\212\232\236\250\212\141\077'
IFRAME='\234\140\206\202\230\230\340\244\212\232\236\250\212\141\020\360//version\015'
RR_FCS='\234\140\206\202\230\230\140\244\212\232\236\250\212\341\141\231\221'
NETROM='\234\236\210\212\246\100\340\244\212\232\236\250\212\141\003\317\377NODE1 \234\236\210\212\144\100\140ALIAS \234\236\210\212\146\100\140\310'
VIA='\234\140\206\202\230\230\340\244\212\232\236\250\212\140\210\222\216\222\100\100\345\077'
# frame: the first byte picks the link state (bits 0-2), I frames
# outstanding (bits 3-5), the frame's own FCS (bit 6), bad frames shown
# or a prompt open (bit 7).
seed frame ui '\000'"$UI"
seed frame netrom '\000'"$NETROM"
seed frame sabm '\000'"$SABM"
seed frame via '\000'"$VIA"
seed frame connecting_ua '\001\234\140\206\202\230\230\140\244\212\232\236\250\212\341\163'
seed frame iframe '\033'"$IFRAME"
seed frame rr_recovery '\144'"$RR_FCS"
seed frame disc_disconnecting '\032\234\140\206\202\230\230\340\244\212\232\236\250\212\141\123'
seed frame bad_fcs '\300'"$UI"
# rx: clean (first byte even: a seed, then the frame) or raw (odd: edge
# intervals, 0xD0 seven bits and 0x10 one bit make a flag; 0x0E set in
# the first byte keeps carrier on).
seed rx clean_ui '\000\001'"$UI"
seed rx clean_iframe '\000\007'"$IFRAME"
seed rx raw_flags '\001\320\020\320\020\320\020\060\120\060\020\320\020'
seed rx raw_carrier '\001\320\020\000\320\020\000\320\020'
seed rx stuck '\017\320\020\320\020\060'
# The long paths: a frame that runs past 400 bytes (an edge, a flag, then
# intervals of 5 bits, 0x90), and the same after 600 intervals of 8 bits
# (0xF0) under a stuck carrier, so that the cut-off falls due inside it.
repeat() {  # repeat BYTE N (printf format)
  i=0
  while [ "$i" -lt "$2" ]; do printf -- "$1"; i=$((i + 1)); done
}
{ printf '\001\020\320'; repeat '\220' 650; } > corpus/rx/raw_long_frame
{ printf '\017'; repeat '\360' 600; printf '\320'; repeat '\220' 650; } > corpus/rx/stuck_cut_off_in_frame
# remote: command lines of the connected station.
seed remote version 'version'
seed remote type_inside 'type A.TXT'
seed remote type_link_out 'type OUT'
seed remote type_sub_up 'type sub/UP'
seed remote type_dir 'type DIR/SECRET.TXT'
seed remote type_dotdot 'type ../outside/SECRET.TXT'
seed remote help 'help'
seed remote info 'info'
seed remote time 'time'
# kiss: the first byte is the size of the pieces the stream comes in.
seed kiss data '\007\300\000'"$UI"'\300'
seed kiss escaped '\000\300\000\333\334\333\335abc\300\300\001\012\300'
seed kiss junk 'xx\300\020abc\300\300\000hello'
# axudp: datagrams, one a good frame with its FCS.
seed axudp good "$UI_FCS"
seed axudp short '\001\002\003'
seed axudp rr "$RR_FCS"
# audio_file: a tiny WAV (8 kHz, 16-bit mono, eight samples) and raw PCM.
seed audio_file wav 'RIFF\064\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000data\020\000\000\000\000\000\377\177\000\200\001\000\000\100\000\300\377\377\000\000'
seed audio_file raw '\000\000\377\177\000\200\001\000\000\100\000\300'
