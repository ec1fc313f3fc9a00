# File names the artwork generator writes, in the order they are embedded.

set(artwork_knobs lf_gain lmf_gain hmf_gain hf_gain lf_freq lmf_freq hmf_freq hf_freq
    drive interact hpf lpf scale output)
set(artwork_lamps driveled lf_on lf_m lf_s lmf_on lmf_m lmf_s hmf_on hmf_m hmf_s hf_on hf_m hf_s
    pre0 pre1 pre2 trf0 trf1 trf2 autogain power)

set(CALDRIS_ARTWORK_FILE_NAMES)
foreach(knob IN LISTS artwork_knobs)
    foreach(scale 1x 2x)
        list(APPEND CALDRIS_ARTWORK_FILE_NAMES "${knob}_${scale}.png" "${knob}_shadow_${scale}.png")
    endforeach()
endforeach()
foreach(lamp IN LISTS artwork_lamps)
    list(APPEND CALDRIS_ARTWORK_FILE_NAMES "${lamp}_1x.png" "${lamp}_2x.png")
endforeach()
list(APPEND CALDRIS_ARTWORK_FILE_NAMES bg_1x.jpg bg_2x.jpg ui_layout.json
    monogram-silver.svg wordmark-silver.svg orvik-horizontal-reversed.svg)
