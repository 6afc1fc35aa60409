# What the whole-program benchmarks (compare.sh, exit_cost.sh, playing_cost.sh) make alike;
# sourced, not run.

# make_tone_clip PATH: a minute of AAC whose tone rises by 40 Hz every second, so that the first
# audio a player writes tells where it started. AAC in MP4, as audiobooks come: VLC 3.0 writes no
# audio for an Ogg Vorbis file given --start-time, and starts an MP3 of ffmpeg's seconds early.
make_tone_clip() {
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
        -i "aevalsrc=0.5*sin(2*PI*(200+40*floor(t))*t):s=44100:d=60" -ac 2 -c:a aac -b:a 128k \
        "$1"
}

# start_xvfb: an X server of the benchmark's own; sets xvfb (its process, for the cleanup) and
# display (":N").
start_xvfb() {
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -ac 2>/dev/null & echo "pid $!")
    read -r _ xvfb <&3
    local number
    read -r number <&3
    display=":$number"
}
