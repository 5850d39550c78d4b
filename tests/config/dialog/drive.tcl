# Drives the configuration program's dialogs as a user would, from another Tk
# application on the same display (Tk's send): fills the configuration form,
# writes the set-up, edits its recipe (the tolerance, on the tessellation
# page), creates a new recipe of a chosen type and closes the dialog. Any
# answer other than the one a user would see fails the run (exit status 1).
#
#   wish drive.tcl <new recipe path> <description of its type> <tolerance>
wm withdraw .
lassign $argv newRecipe newType tolerance

proc fail {message} {
    puts stderr "drive.tcl: $message"
    exit 1
}
after 150000 {fail "the dialogs did not finish"}

# Waits until the script, sent to the program, answers 1.
proc waitFor {script} {
    global target
    while {[catch {send $target $script} answer] || $answer != 1} {
        after 50 {set ::tick 1}
        vwait ::tick
    }
}

# A click that opens or closes a dialog: the program runs it from its own event
# loop, so that the dialog's wait never holds up an answer to this driver.
proc click {script} {
    global target
    send $target [list after idle $script]
}

proc expect {script wanted} {
    global target
    set answer [send $target $script]
    if {$answer ne $wanted} { fail "$script gave \"$answer\", not \"$wanted\"" }
}

# The program: the other application on the display.
set target ""
while {$target eq ""} {
    foreach name [winfo interps] {
        if {$name ne [tk appname]} { set target $name }
    }
    if {$target eq ""} { after 50 {set ::tick 1}; vwait ::tick }
}
waitFor {winfo exists .cfg}

# The form, with a port the program must refuse first.
send $target {
    .cfg.form.w1.batch select
    .cfg.form.w1.worker select
    .cfg.form.w2 insert 0 cs.example
    .cfg.form.w3 insert 0 47&11
    .cfg.form.w4 pick 1
}
expect {.cfg.buttons.edit cget -state} disabled
expect {.cfg.buttons.write invoke} 0
expect {string match "Not written: *47&11*" $ktuCfg(status)} 1
send $target {.cfg.form.w3 delete 0 end; .cfg.form.w3 insert 0 4711}
expect {.cfg.buttons.write invoke} 1
expect {.cfg.buttons.edit cget -state} normal

# The set-up's recipe in the editor: the tolerance on the second page.
click {.cfg.buttons.edit invoke}
waitFor {winfo exists .rcp}
expect {set rcp(page)} gen
send $target {.rcp.tabs.tess invoke}
expect {update; winfo ismapped .rcp.pages.tess.w4} 1
send $target [list .rcp.pages.tess.w4 delete 0 end]
send $target [list .rcp.pages.tess.w4 insert 0 $tolerance]
expect {.rcp.buttons.save invoke} 1
expect {list $rcp(status) [krcpValueGet :changed]} {Saved 0}
click {.rcp.buttons.close invoke}
waitFor {expr {![winfo exists .rcp]}}

# A new recipe: its type chosen from the installation's default recipes.
click [list kcnfConfigEditRecipe $newRecipe .cfg]
waitFor {winfo exists .rcpchoose}
set index [send $target "lsearch -exact \$::qxrDesc [list $newType]"]
if {$index < 0} { fail "no default recipe \"$newType\" offered" }
send $target ".rcpchoose.list selection clear 0 end; .rcpchoose.list selection set $index"
click {.rcpchoose.buttons.continue invoke}
waitFor {winfo exists .rcp}
send $target {.rcp.tabs.tess invoke; .rcp.pages.tess.w6 delete 0 end; .rcp.pages.tess.w6 insert 0 12}
expect {.rcp.buttons.save invoke} 1
click {.rcp.buttons.close invoke}
waitFor {expr {![winfo exists .rcp]}}

# Done: the program ends when its dialog closes.
click {.cfg.buttons.close invoke}
while {[lsearch -exact [winfo interps] $target] >= 0} {
    after 50 {set ::tick 1}
    vwait ::tick
}
exit 0
