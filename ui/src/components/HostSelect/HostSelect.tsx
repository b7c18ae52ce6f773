import CreatableSelect from 'react-select/creatable';
import type { FormatOptionLabelMeta, GroupBase, OptionsOrGroups } from 'react-select';
import { Fragment, useState } from 'react';
import { selectStyles, selectTheme } from '../../lib/selectStyles';
import { Hint } from '../Hint/Hint';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
import './HostSelect.css';

export interface HostOption {
  value: string;
  label: string;
}

export function hostOption(host: string): HostOption {
  return { value: host, label: host };
}

interface HostSelectProps {
  inputId: string;
  value: string;
  options: HostOption[];
  disabled: boolean;
  onChoose: (host: string) => void;
  onCreate: (host: string) => void;
  // The hint while disabled.
  disabledReason?: string;
  // Id of the text under the box that says why it must be set, if any.
  describedBy?: string;
}

const styles = selectStyles<HostOption>();

// Offers "Create" for any non-empty text that matches no entry's value or
// label, ignoring letter case. Unlike react-select's default, the current
// value does not count: a loaded host need not be among the entries.
function isValidNewHost(
  input: string,
  _value: unknown,
  options: OptionsOrGroups<HostOption, GroupBase<HostOption>>,
): boolean {
  if (input === '') return false;
  const wanted = input.toLowerCase();
  return !options.some(
    (o) => 'value' in o && (o.value.toLowerCase() === wanted || o.label.toLowerCase() === wanted),
  );
}

// A host name may wrap after each dot or hyphen, and inside a part only when that part alone is
// longer than the line.
export function wrappableHost(host: string) {
  return host.split(/(?<=[.-])/).map((part, i) => (
    <Fragment key={i}>
      {i > 0 && <wbr />}
      {part}
    </Fragment>
  ));
}

// The chosen host is shortened in the middle to fit the box (the box's hint
// gives it whole); the open menu shows every name whole, wrapped between its
// parts.
function hostFormat(onCut: (cut: boolean) => void) {
  return (option: HostOption, meta: FormatOptionLabelMeta<HostOption>) => {
    // The Create entry's label is already built (formatCreateLabel).
    if (typeof option.label !== 'string') return option.label;
    return meta.context === 'value' ? (
      <MiddleEllipsis text={option.label} hint={null} onCut={onCut} />
    ) : (
      wrappableHost(option.label)
    );
  };
}

export function HostSelect({
  inputId,
  value,
  options,
  disabled,
  onChoose,
  onCreate,
  disabledReason,
  describedBy,
}: HostSelectProps) {
  // Whether the box shows the chosen host shortened; its hint gives it whole then.
  const [cut, setCut] = useState(false);
  return (
    <Hint className="host-select__wrapper" text={disabled ? disabledReason : cut ? value : null}>
      <CreatableSelect<HostOption, false>
        className="host-select"
        classNamePrefix="host-select"
        name="communicatorHostname"
        inputId={inputId}
        aria-invalid={describedBy !== undefined}
        aria-errormessage={describedBy}
        placeholder="Select an option"
        maxMenuHeight={130}
        isDisabled={disabled}
        options={options}
        value={value === '' ? null : hostOption(value)}
        isValidNewOption={isValidNewHost}
        formatCreateLabel={(input) => <>Create "{wrappableHost(input)}"</>}
        onChange={(option, meta) => {
          if (option && meta.action === 'select-option') onChoose(option.value);
        }}
        onCreateOption={onCreate}
        formatOptionLabel={hostFormat(setCut)}
        theme={selectTheme}
        styles={styles}
      />
    </Hint>
  );
}
