#!/usr/bin/perl
# Holds every external command that the given shell scripts call against the
# Debian packages scripts/setup.sh installs without --bench or --fuzz.
#
#   script_commands.pl <setup.sh> <script>...
#
# A command passes when the package that owns it is on setup.sh's plain list,
# is essential or required (every Debian system has those), or is a
# dependency of one of them. A command that only a benchmark or fuzz package
# provides, or that no package provides, fails with its name and the script
# that calls it. Programs of our own (a path, or a variable holding one),
# shell builtins and functions that the scripts define are not commands to
# hold.
#
# The scripts are read, not run: a small shell tokenizer finds the words in
# command position (after a pipe, a list operator, a keyword, an opening
# parenthesis or a command substitution, behind assignments, redirections
# and wrappers such as exec, env and xvfb-run), and the code strings given to
# trap and eval.
use strict;
use warnings;

my ($setup, @scripts) = @ARGV;
die "usage: $0 <setup.sh> <script>...\n" unless $setup && @scripts;

# --- The packages setup.sh installs without options -------------------------

sub plain_packages {
    my ($path) = @_;
    open(my $fh, '<', $path) or die "$path: $!\n";
    my $text = do { local $/; <$fh> };
    my ($list) = $text =~ /^PACKAGES=\((.*?)^\)/ms
        or die "$path: no PACKAGES=( ... ) list\n";
    $list =~ s/#.*$//mg;
    return split ' ', $list;
}

# --- Installed packages and what each depends on ----------------------------

my (%installed, %depends, %provided_by, %base);
sub read_package_database {
    my $format = '${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t'
               . '${Pre-Depends}, ${Depends}\t${Provides}\n';
    open(my $q, '-|', 'dpkg-query', '-W', "-f=$format") or die "dpkg-query: $!\n";
    while (my $line = <$q>) {
        chomp $line;
        my ($name, $status, $essential, $priority, $deps, $provides) = split /\t/, $line, -1;
        next unless $status =~ /^ii/;
        $installed{$name} = 1;
        $base{$name} = 1 if $essential eq 'yes' || $priority eq 'required';
        $depends{$name} = [ map { package_name($_) } split /[,|]/, $deps ];
        $provided_by{ package_name($_) }{$name} = 1 for split /,/, $provides;
    }
    close $q;
}

sub package_name {
    my ($relation) = @_;
    $relation =~ s/\(.*?\)//g;      # version
    $relation =~ s/\[.*?\]//g;      # architectures
    $relation =~ s/<.*?>//g;        # build profiles
    $relation =~ s/:\S+//;          # :any, :amd64
    $relation =~ s/^\s+|\s+$//g;
    return $relation;
}

# Every installed package that the plain list, the essential and the
# required packages bring with them.
sub closure {
    my @queue = (@_, keys %base);
    my %seen;
    while (defined(my $name = shift @queue)) {
        next if $name eq '' || $seen{$name}++;
        push @queue, keys %{ $provided_by{$name} || {} };
        push @queue, @{ $depends{$name} || [] };
    }
    return grep { $installed{$_} } keys %seen;
}

# --- Which package owns a command --------------------------------------------

my @search_path = qw(/usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin);

sub command_path {
    my ($command) = @_;
    for my $dir (@search_path) {
        return "$dir/$command" if -f "$dir/$command" && -x _;
    }
    return undef;
}

# The files a command's path leads to: the path, the links it follows
# (alternatives) and each one's twin across the merged /usr.
sub path_chain {
    my ($path) = @_;
    my (@chain, %seen);
    while (defined $path && !$seen{$path}++) {
        push @chain, grep { defined } $path, usr_twin($path);
        my $target = readlink $path;
        last unless defined $target;
        $target = ($path =~ s{[^/]*$}{}r) . $target unless $target =~ m{^/};
        $path = $target;
    }
    return @chain;
}

# The packages owning each of the given files, asked of dpkg once (a query
# reads every package's file list, so one query a command would be slow).
sub owners_of {
    my %owners;
    return %owners unless @_;
    # Paths no package owns are the usual case (the /usr twins): dpkg's
    # complaints about them are not shown.
    open(my $stderr, '>&', \*STDERR) or die "stderr: $!\n";
    open(STDERR, '>', '/dev/null') or die "/dev/null: $!\n";
    open(my $q, '-|', 'dpkg-query', '-S', @_) or die "dpkg-query: $!\n";
    open(STDERR, '>&', $stderr) or die "stderr: $!\n";
    while (my $line = <$q>) {
        chomp $line;
        next if $line =~ /^diversion/;      # "diversion by ... from/to: path"
        my ($packages, $path) = $line =~ /^(.*?): (\/.*)$/ or next;
        $owners{$path} = [ map { package_name($_) } split /,/, $packages ];
    }
    close $q;                               # not found paths make it fail: fine
    return %owners;
}

# The package of a command's file: the first file of its chain that a
# package owns.
sub owner {
    my ($owners, @chain) = @_;
    for my $file (@chain) {
        return @{ $owners->{$file} } if $owners->{$file};
    }
    return ();
}

sub usr_twin {
    my ($path) = @_;
    return $path =~ m{^/usr(/s?bin/.*)$} ? $1 : $path =~ m{^(/s?bin/.*)$} ? "/usr$1" : undef;
}

# --- Finding the commands of a script ----------------------------------------

my %builtin = map { $_ => 1 } split ' ', `bash -c 'compgen -b; compgen -k'`;
# Words that run the command after them (with options of their own).
my %wrapper = map { $_ => 1 } qw(exec command builtin time nohup env sudo timeout nice
                                 taskset setsid stdbuf xvfb-run);
# Options of a wrapper that take the next word as their value.
my %option_with_value = (
    'xvfb-run' => { map { $_ => 1 } qw(-s -n -f -e -p -w --server-args --server-num) },
    'timeout'  => { map { $_ => 1 } qw(-s -k --signal --kill-after) },
    'nice'     => { map { $_ => 1 } qw(-n) },
);
# Wrappers whose first plain word is a value, not the command.
my %leading_value = map { $_ => 1 } qw(timeout taskset);

# Splits shell text into words and operators. Quotes stay part of a word;
# $( ... ) is given as its own nested list of tokens; here-documents are
# skipped.
sub tokenize {
    my ($text) = @_;
    my @tokens;
    my @pending_heredocs;
    my $word;
    my $flush = sub { if (defined $word) { push @tokens, { word => $word }; undef $word } };
    pos($text) = 0;
    while (pos($text) < length $text) {
        if ($text =~ /\G\n/gc) {
            $flush->();
            push @tokens, { op => "\n" };
            for my $end (@pending_heredocs) {
                $text =~ /\G.*?^\t*\Q$end\E[ \t]*(?:\n|\z)/gcms or pos($text) = length $text;
            }
            @pending_heredocs = ();
        } elsif ($text =~ /\G[ \t]+|\G\\\n/gc) {
            $flush->();
        } elsif (!defined $word && $text =~ /\G#[^\n]*/gc) {
            # a comment
        } elsif ($text =~ /\G<<-?\s*(['"]?)(\w+)\1/gc) {
            $flush->();
            push @pending_heredocs, $2;
        } elsif ($text =~ /\G'[^']*'/gc) {
            $word .= "'q'";
        } elsif ($text =~ /\G"/gc) {
            $word .= '"' . double_quoted(\$text, \@tokens) . '"';
        } elsif ($text =~ /\G\$\(\((?:[^()]|\([^()]*\))*\)\)/gc) {
            $word .= '$v';            # arithmetic
        } elsif ($text =~ /\G\$\(/gc) {
            $word .= '$()';
            push @tokens, { nested => substitution(\$text) };
        } elsif ($text =~ /\G\$\{[^}]*\}|\G\$\w+|\G\$./gc) {
            $word .= '$v';
        } elsif ($text =~ /\G(;;|&&|\|\||[;&|(){}])/gc) {
            my $op = $1;
            # "name=(" opens an array's values, "[[" and "((" are tests
            if ($op eq '(' && defined $word && $word =~ /=$/) {
                $text =~ /\G[^)]*\)/gcs;
                $word .= '(...)';
                next;
            }
            $flush->();
            push @tokens, { op => $op };
        } elsif ((defined $word ? $text =~ /\G(>>|>&|<&|>|<)/gc : $text =~ /\G\d*(>>|>&|<&|>|<)/gc)) {
            $flush->();
            push @tokens, { redirect => $1 };
        } elsif ($text =~ /\G\\./gcs || $text =~ /\G./gcs) {
            $word .= substr($text, $-[0], $+[0] - $-[0]);
        }
    }
    $flush->();
    return \@tokens;
}

# The rest of a double-quoted string; a command substitution inside it is
# tokenized and appended to the tokens as a nested list.
sub double_quoted {
    my ($text, $tokens) = @_;
    my $content = '';
    while (pos($$text) < length $$text) {
        if ($$text =~ /\G"/gc) { return $content }
        if ($$text =~ /\G\$\(\((?:[^()]|\([^()]*\))*\)\)/gc) { $content .= 'x'; next }
        if ($$text =~ /\G\$\(/gc) { push @$tokens, { nested => substitution($text) }; next }
        $$text =~ /\G\\.|\G[^"\\\$]+|\G./gcs;
        $content .= 'x';
    }
    return $content;
}

# Tokens of a $( ... ), up to its closing parenthesis.
sub substitution {
    my ($text) = @_;
    my $start = pos($$text);
    my $depth = 1;
    while ($depth > 0 && pos($$text) < length $$text) {
        if    ($$text =~ /\G'[^']*'/gc)     { }
        elsif ($$text =~ /\G"(?:\\.|[^"\\])*"/gcs) { }
        elsif ($$text =~ /\G\\./gcs)         { }
        elsif ($$text =~ /\G\(/gc)           { $depth++ }
        elsif ($$text =~ /\G\)/gc)           { $depth-- }
        else                                 { $$text =~ /\G./gcs }
    }
    my $inner = substr($$text, $start, pos($$text) - $start - 1);
    return tokenize($inner);
}

# Collects the words in command position of a token list into %$commands,
# and the names of the functions the text defines into %$functions.
sub commands_of {
    my ($tokens, $commands, $functions) = @_;
    my $at_command = 1;   # the next word starts a simple command
    my $wrapped = '';     # a wrapper whose options come before its command
    my $values = 0;       # words a wrapper takes before its command
    my $state = '';       # 'for' (to "do"), 'case' (to "in"), 'pattern' (to ")")
    for (my $i = 0; $i < @$tokens; $i++) {
        my $t = $tokens->[$i];
        if ($t->{nested}) {
            commands_of($t->{nested}, $commands, $functions);
        } elsif (defined $t->{redirect}) {
            $i++ if $i + 1 < @$tokens && defined $tokens->[$i + 1]{word};   # its target
        } elsif (defined $t->{op}) {
            my $op = $t->{op};
            if ($state eq 'pattern') {
                ($state, $at_command) = ('', 1) if $op eq ')';
            } elsif ($op eq ';;') {
                $state = 'pattern';
            } elsif ($op eq '(' && ($tokens->[$i + 1]{op} // '') eq ')' && $i > 0
                     && defined $tokens->[$i - 1]{word}) {
                # name() { ... }
                $functions->{ $tokens->[$i - 1]{word} } = 1;
                $i++;
            } else {
                ($at_command, $wrapped, $values) = (1, '', 0);
            }
        } else {
            my $w = $t->{word};
            if ($state eq 'for') {
                ($state, $at_command) = ('', 1) if $w eq 'do';
            } elsif ($state eq 'case') {
                $state = 'pattern' if $w eq 'in';
            } elsif ($state eq 'pattern') {
                $state = '' if $w eq 'esac';
            } elsif (!$at_command) {
                # an argument
            } elsif ($w eq 'for' || $w eq 'select') {
                $state = 'for';
            } elsif ($w eq 'case') {
                $state = 'case';
            } elsif ($w eq 'function') {
                $functions->{ $tokens->[++$i]{word} // '' } = 1;
            } elsif ($w =~ /^(if|then|else|elif|do|while|until|!|\{|\})$/) {
                # a keyword before a command
            } elsif ($w =~ /^[A-Za-z_]\w*(\[[^]]*\])?\+?=/ || $w eq '$v') {
                # an assignment before the command, or $SUDO and the like
            } elsif ($wrapped && $w =~ /^-/) {
                $values++ if $option_with_value{$wrapped}{$w};
            } elsif ($wrapped && $values > 0) {
                $values--;
            } elsif ($wrapped eq 'env' && $w =~ /=/) {
                # a variable env sets
            } else {
                $at_command = 0;
                $wrapped = '';
                my $name = unquote($w);
                next unless defined $name;   # a path or a variable: a program of ours
                next if $builtin{$name} && !$wrapper{$name};
                $commands->{$name} = 1 unless $builtin{$name};
                if ($wrapper{$name}) {
                    ($at_command, $wrapped, $values) = (1, $name, $leading_value{$name} ? 1 : 0);
                }
            }
        }
    }
}

# A command word as a plain name, or undef for a word that names a program
# of ours (a path or a variable's value).
sub unquote {
    my ($w) = @_;
    return undef if $w =~ /\$/ || $w =~ m{/} || $w =~ /^["']/;
    return $w;
}

# The code strings of trap and eval, read as code of their own.
sub code_strings {
    my ($text) = @_;
    my @code;
    while ($text =~ /^\s*(?:trap|eval)\s+'([^']*)'/mg) { push @code, $1 }
    return @code;
}

# --- Holding the scripts' commands against the packages ------------------------

read_package_database();
my %allowed = map { $_ => 1 } closure(plain_packages($setup));
my %functions;
my %called;   # command -> scripts that call it
for my $script (@scripts) {
    open(my $fh, '<', $script) or die "$script: $!\n";
    my $text = do { local $/; <$fh> };
    my %commands;
    commands_of(tokenize($_), \%commands, \%functions) for $text, code_strings($text);
    push @{ $called{$_} }, $script for keys %commands;
}
delete $called{$_} for keys %functions;

my %path_of = map { $_ => command_path($_) } keys %called;
my %chain_of = map { $_ => [ $path_of{$_} ? path_chain($path_of{$_}) : () ] } keys %called;
my %owners = owners_of(map { @$_ } values %chain_of);

my $failures = 0;
for my $command (sort keys %called) {
    my $where = join(', ', @{ $called{$command} });
    my $path = $path_of{$command};
    my @owners = owner(\%owners, @{ $chain_of{$command} });
    if (!$path) {
        print "FAIL $command ($where): not installed: no package of setup.sh's list provides it\n";
        $failures++;
    } elsif (!@owners) {
        print "FAIL $command ($where): $path belongs to no package\n";
        $failures++;
    } elsif (!grep { $allowed{$_} } @owners) {
        print "FAIL $command ($where): comes from @owners, which setup.sh installs only with an option or not at all\n";
        $failures++;
    } else {
        print "ok   $command: @owners\n";
    }
}
exit($failures ? 1 : 0);
