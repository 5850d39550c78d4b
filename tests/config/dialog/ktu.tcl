# Start-up of the stand-in dialog scripts.
proc ktuInit {} {
    global ktu
    set ktu(initialised) 1
}
