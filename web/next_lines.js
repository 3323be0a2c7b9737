// The shell lines that put a downloaded entry into a copy of a GROMOS
// force field, as pure functions of the downloads' names, the entries'
// names and the force field (the page shows them; tests run them in bash
// and dash). The lines are safe to paste twice: the force field is copied
// only where its folder is not there yet, nothing is written with ">",
// and an entry is appended only where the force field has no entry of its
// name (pdb2gmx stops at a second one); an entry of that name with the
// same bytes leaves the file as it is, one with other bytes stops the line,
// which says so.
'use strict';

((exported) => {
  // The united-atom GROMOS force fields whose building blocks an entry of
  // PRODRG's topology fits: [folder, name as the page shows it].
  const FORCE_FIELDS = [['gromos43a1', 'GROMOS 43a1'], ['gromos45a3', 'GROMOS 45a3'],
                        ['gromos53a6', 'GROMOS 53a6'], ['gromos54a7', 'GROMOS 54a7']];

  // A name as sh reads it back, whatever it holds: in apostrophes, each
  // apostrophe in it written '\'' (out of the quotes, escaped, back in).
  //   DRGGMX.rtp -> 'DRGGMX.rtp'    o'neil.rtp -> 'o'\''neil.rtp'    $x y -> '$x y'
  function quoted(name) {
    return `'${name.replaceAll("'", "'\\''")}'`;
  }

  // The name under which the page offers the entry of `topology`: its name
  // with .rtp for .itp, and "_" for what browsers replace or drop in a
  // download's name (control characters, the characters that Windows
  // forbids, blanks and dots at either end), so that the lines name the
  // file the browser saves.
  //   DRGGMX.ITP -> DRGGMX.rtp    drug 1/x.itp -> drug 1_x.rtp    a:b -> a_b.rtp    " x.itp" -> _x.rtp
  function downloadName(topology) {
    return topology.replace(/\.itp$/i, '').replace(/[\x00-\x1f\x7f"*/:<>?\\|]/g, '_')
      .replace(/^[ .]+|[ .]+$/g, (ends) => '_'.repeat(ends.length)) + '.rtp';
  }

  // The entry's name, from its first line, as append_entry reads a title:
  // " [ UNK   ]" -> "UNK", "[ U K ]" -> "U K".
  function entryName(text) {
    return (/^[ \t]*\[[ \t]*(.*?)[ \t]*\]/.exec(text) || ['', ''])[1];
  }

  // append_entry NAME DOWNLOAD FILE: appends the entry in DOWNLOAD (of the
  // current folder) to FILE, unless a .rtp file of FILE's folder holds an
  // entry NAME already, told without regard to case as pdb2gmx tells them
  // apart. An entry runs from its title to the next title that is not one
  // of its sections. Its status: 0 appended or there already with the same
  // bytes, 1 not appended. The download is read as ./DOWNLOAD, which no
  // program takes for an option or awk for an assignment; NAME reaches awk
  // through the environment, which takes no backslash for an escape.
  const APPEND_ENTRY = `append_entry() {
  if [ ! -f "./$2" ]; then
    printf '%s\\n' "$2: not in this folder: nothing appended (paste the lines in the folder of the download)" >&2
    return 1
  fi
  if [ ! -d "\${3%/*}" ]; then
    printf '%s\\n' "\${3%/*}: no such folder here: nothing appended" >&2
    return 1
  fi
  ENTRY_NAME="$1" awk '
    BEGIN { name = tolower(ENVIRON["ENTRY_NAME"]) }
    FNR == NR { want = want $0 "\\n"; next }
    FNR == 1 { inside = 0 }
    /^[ \\t]*\\[/ {
      title = $0; sub(/^[ \\t]*\\[[ \\t]*/, "", title); sub(/[ \\t]*\\].*$/, "", title); title = tolower(title)
      if (title !~ /^(atoms|bonds|angles|dihedrals|impropers|exclusions|cmap)$/) inside = (title == name)
    }
    inside { have = have $0 "\\n" }
    END { exit have == "" ? 10 : have == want ? 11 : 12 }' "./$2" "\${3%/*}"/*.rtp
  case $? in
    10) cat "./$2" >> "$3" && printf '%s\\n' "$2: entry $1 appended to $3" ;;
    11) printf '%s\\n' "$2: entry $1 is in \${3%/*} already, with the same bytes: nothing appended" ;;
    12) printf '%s\\n' "$2: NOT appended: \${3%/*} holds another entry named $1. Give this ligand a name of its own (the entry's first line and the residue name in its structure), then paste the lines again." >&2
        return 1 ;;
    *) printf '%s\\n' "$2: NOT appended: the check above failed" >&2
       return 1 ;;
  esac
}`;

  // The force field's folder, copied from GROMACS's data only where the
  // current folder has none.
  function copyLine(field) {
    const from = '"${GMXDATA:-/usr/share/gromacs}/top/' + field + '.ff"';
    return `if [ -d ${field}.ff ]; then printf '%s\\n' '${field}.ff: here already, left as it is'; ` +
           `else cp -r ${from} . && printf '%s\\n' ${from}': copied here'; fi`;
  }

  // The lines for `field` (a folder of FORCE_FIELDS) and the entries
  // `done`, [{ file, entry }] (the download's name, the entry's name):
  //   append: the force field copied, the entries appended to its
  //           aminoacids.rtp;
  //   own:    the same, but the entries in a file of their own,
  //           ligands.rtp, begun (where it is not there yet) with the
  //           force field's [ bondedtypes ], without which pdb2gmx builds
  //           the entry's bonds and angles as another type.
  function nextLines(field, done) {
    const appendTo = (file) => done.map((d) => `append_entry ${quoted(d.entry)} ${quoted(d.file)} ${file}`);
    const own = `${field}.ff/ligands.rtp`;
    return {
      append: [copyLine(field), APPEND_ENTRY, ...appendTo(`${field}.ff/aminoacids.rtp`)].join('\n'),
      own: [copyLine(field), APPEND_ENTRY,
            `if [ -e ${own} ]; then printf '%s\\n' '${own}: here already, left as it is'; ` +
            `else sed -n '/^\\[ bondedtypes \\]/,/^$/p' ${field}.ff/aminoacids.rtp >> ${own} && ` +
            `printf '%s\\n' '${own}: begun with the [ bondedtypes ] of aminoacids.rtp'; fi`,
            ...appendTo(own)].join('\n'),
    };
  }

  Object.assign(exported, { FORCE_FIELDS, APPEND_ENTRY, quoted, downloadName, entryName, nextLines });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryLines = {}));
