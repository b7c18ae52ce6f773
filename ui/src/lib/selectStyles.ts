import type { GroupBase, StylesConfig, ThemeConfig } from 'react-select';

const DISABLED_GREY = 'rgb(192, 192, 192)';
const DISABLED_TEXT = 'rgba(0, 0, 0, 0.4)';

export const selectTheme: ThemeConfig = (theme) => ({
  ...theme,
  borderRadius: 0,
  colors: {
    ...theme.colors,
    primary: '#00e4d4',
    primary25: '#defcfa',
    primary50: '#8ffff8',
    primary75: '#3bf5e9',
  },
});

export function selectStyles<Option>(): StylesConfig<Option, false, GroupBase<Option>> {
  return {
    container: (base) => ({ ...base, width: '100%', color: 'black', textAlign: 'left' }),
    control: (base, state) =>
      state.isDisabled
        ? { ...base, backgroundColor: DISABLED_GREY, borderColor: DISABLED_GREY, color: DISABLED_TEXT }
        : base,
    placeholder: (base, state) => (state.isDisabled ? { ...base, color: DISABLED_TEXT } : base),
    singleValue: (base, state) =>
      state.isDisabled ? { ...base, color: DISABLED_TEXT } : { ...base, color: 'black' },
    indicatorSeparator: (base, state) =>
      state.isDisabled ? { ...base, backgroundColor: DISABLED_TEXT } : base,
    dropdownIndicator: (base, state) => (state.isDisabled ? { ...base, color: DISABLED_TEXT } : base),
    option: (base) => ({ ...base, color: 'black' }),
    menu: (base) => ({ ...base, zIndex: 2 }),
  };
}
