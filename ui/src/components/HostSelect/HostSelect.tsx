import CreatableSelect from 'react-select/creatable';
import type { FormatOptionLabelMeta, GroupBase, OptionsOrGroups } from 'react-select';
import { selectStyles, selectTheme } from '../../lib/selectStyles';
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
  // The tooltip while disabled.
  disabledReason?: string;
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

// The chosen host is shortened in the middle to fit the box (whole in the
// tooltip); the open menu shows every name whole, wrapped.
function formatHost(option: HostOption, meta: FormatOptionLabelMeta<HostOption>) {
  return meta.context === 'value' ? <MiddleEllipsis text={option.label} /> : option.label;
}

export function HostSelect({ inputId, value, options, disabled, onChoose, onCreate, disabledReason }: HostSelectProps) {
  return (
    <div className="host-select__wrapper" title={disabled ? disabledReason : undefined}>
      <CreatableSelect<HostOption, false>
        className="host-select"
        classNamePrefix="host-select"
        name="communicatorHostname"
        inputId={inputId}
        placeholder="Select an option"
        maxMenuHeight={130}
        isDisabled={disabled}
        options={options}
        value={value === '' ? null : hostOption(value)}
        isValidNewOption={isValidNewHost}
        formatCreateLabel={(input) => `Create "${input}"`}
        onChange={(option, meta) => {
          if (option && meta.action === 'select-option') onChoose(option.value);
        }}
        onCreateOption={onCreate}
        formatOptionLabel={formatHost}
        theme={selectTheme}
        styles={styles}
      />
    </div>
  );
}
