# A stand-in for the installation's configuration dialog: it builds a small
# Tk/Tix form over the main array, fills its fields and presses its buttons
# the way a user would, and fails (a Tcl error) when a command answers
# otherwise than the dialog expects.
proc quenbyConfigMain {} {
    global main
    toplevel .cfg
    if {[ktuIconSet .cfg] ne ""} { error "ktuIconSet gave a result" }
    checkbutton .cfg.batch -text Batch -variable main(batch)
    checkbutton .cfg.worker -text Worker -variable main(worker)
    entry .cfg.host -textvariable main(serverHost)
    tixLabelEntry .cfg.port -label Port: -options {entry.textVariable main(serverPort)}
    tixComboBox .cfg.release -label Release: -variable main(csVersion) -editable false
    foreach label {11.2 10.2 10.1 10.0 9.1 9.0 8.0 7.x} { .cfg.release insert end $label }
    button .cfg.ok -text OK -command { set ::pressed [kcnfConfigSetup] }
    pack .cfg.batch .cfg.worker .cfg.host .cfg.port .cfg.release .cfg.ok
    update

    if {[kcnfConfigCheckDirectory $main(setupDirectory)] != 0} { error $main(error) }
    if {[kcnfConfigExists $main(setupDirectory)]} { error "a configuration exists already" }
    .cfg.batch invoke
    .cfg.worker invoke
    .cfg.host insert 0 cs.example
    [.cfg.port subwidget entry] insert 0 4711
    .cfg.release pick 1
    update
    .cfg.ok invoke
    if {$::pressed != 1} { error "the write failed: $main(error)" }
    if {![kcnfConfigExists $main(setupDirectory)]} { error "no configuration was written" }
    if {[kcnfConfigFromExisting $main(setupDirectory)] != 0} { error $main(error) }
    if {$main(serverPort) ne "4711" || $main(csVersion) ne "10.2"} { error "read back wrong" }
    destroy .cfg
}
